#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "platform/toolkit.h"
#include "startup/module1.h"

namespace orbelind::window {

// The index of the first item of `list` equal to `text`, letter case aside (the same
// upper-cased form), or -1 when none is. An item that merely begins with the text is not found: a
// prefix search would mark a title as a favourite, or drop an export line, because of another
// one that only begins with it.
[[nodiscard]] std::int32_t chercherdansliste(const platform::ui::ListBox& list,
                                             std::string_view text);

// What the user is told when a mark would take the favourites past the most they may hold.
[[nodiscard]] std::string messagefavorispleins();

// The selection file the host imports, in the temporary folder.
inline constexpr std::string_view kFichierSelection = "select.tmp";

// The bytes of the selection file for these export lines: two empty lines, then one line each,
// every line ended by CR LF, in Windows-1252 (a character it lacks becomes "?").
[[nodiscard]] std::string contenuselection(const std::vector<std::string>& lines);

// The selection window. Its widgets are made on the first use of any control, which runs the
// Load handler; the module state it works on belongs to `Module1`.
class Orbelind final : public platform::ui::FormEvents, public startup::SelectionWindow {
 public:
  // `text` compares export lines; it must outlive the window.
  Orbelind(platform::ui::Toolkit& toolkit, startup::Module1& module, const platform::Text& text);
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
  // Runs an event's handler; a failure reaches the toolkit's failure box in the user's words.
  template <typename Handler>
  void signalerechecs(Handler handler);
  void dispatchClick(std::string_view control);
  void dispatchDoubleClick(std::string_view control);
  void Form_Load();
  void Form_Activate();
  // Exports the current favourite into the selection file, then ends the program.
  void Listedescodes_DblClick();
  // Cancel: removes the selection file, then ends the program.
  void Command1_Click();
  // Deletes the selection file when there is one.
  void supprimerselection(const std::string& chemin);
  void SSTab1_Click();
  void listeparam_DblClick();
  // Marks every code title with `image`; selects no more than the favourites may hold.
  void marquertout(std::int32_t image);
  // Tells the user that no further title can be selected.
  void signalerfavorispleins();
  // Fills the tree with the code titles, each marked as the favourites say.
  void chargerlisteparam();
  // Rebuilds the favourites from the tree's marks and stores them.
  void enregistrerfavoris();
  // Shows the notice of an empty favourites list, or the hint of a filled one.
  void montrerconsigne();
  [[nodiscard]] std::string cheminselection() const;

  platform::ui::Toolkit& toolkit_;
  startup::Module1& module_;
  const platform::Text& text_;
  std::unique_ptr<platform::ui::Window> window_;
  // The tree's nodes marked selected: only the three handlers and the fill change marks.
  std::int32_t marques_ = 0;
};

}  // namespace orbelind::window
