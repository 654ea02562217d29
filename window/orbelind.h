#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/toolkit.h"
#include "startup/module1.h"

namespace orbelind::window {

// The index of the first item of `list` equal to `text`, letter case aside (the text service's
// collation), or -1 when none is. An item that merely begins with the text is not found: a
// prefix search would mark a title as a favourite, or drop an export line, because of another
// one that only begins with it.
[[nodiscard]] std::int32_t chercherdansliste(const platform::ui::ListBox& list,
                                             std::string_view text);

// The selection window. Its widgets are made on the first use of any control, which runs the
// Load handler; the module state it works on belongs to `Module1`.
class Orbelind final : public platform::ui::FormEvents, public startup::SelectionWindow {
 public:
  Orbelind(platform::ui::Toolkit& toolkit, startup::Module1& module);
  ~Orbelind() override;
  Orbelind(const Orbelind&) = delete;
  Orbelind& operator=(const Orbelind&) = delete;

  // The window's controls, created with their Load handler on first use.
  [[nodiscard]] platform::ui::Window& fenetre();

  [[nodiscard]] platform::ui::ListBox& Listedescodes() override;
  void Show() override;

  void activate() override;
  void click(std::string_view control) override;
  void doubleClick(std::string_view control) override;

 private:
  void Form_Load();
  void Form_Activate();
  // Shows the notice of an empty favourites list, or the hint of a filled one.
  void montrerconsigne();

  platform::ui::Toolkit& toolkit_;
  startup::Module1& module_;
  std::unique_ptr<platform::ui::Window> window_;
};

}  // namespace orbelind::window
