#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/text.h"
#include "platform/toolkit.h"

// The window toolkit on native Win32 controls (comctl32 6). This header names no Win32 type,
// so the program's entry can create the toolkit without seeing <windows.h>.
namespace orbelind::platform::win32 {

// One toolkit drives the program, on the thread that created it: its dispatch boundary decides
// when the program has ended.
class Win32Toolkit final : public ui::Toolkit {
 public:
  // `text` compares and orders list items; `programTitle` titles the message box that reports
  // an unexpected failure. Both must outlive the toolkit.
  Win32Toolkit(const Text& text, std::string programTitle);
  ~Win32Toolkit() override;
  Win32Toolkit(const Win32Toolkit&) = delete;
  Win32Toolkit& operator=(const Win32Toolkit&) = delete;

  [[nodiscard]] std::unique_ptr<ui::Window> createWindow(const ui::FormSpec& form,
                                                         ui::FormEvents& events) override;
  void setScreenPointer(ui::Pointer pointer) override;
  void messageBox(std::string_view prompt, ui::MessageIcon icon, std::string_view title) override;
  int run(const std::function<void()>& entry) override;

  // The dispatch boundary: runs `handler` unless the program has ended, and turns what
  // escapes it into the end of the program. Every event reaches the window code through here.
  void deliver(const std::function<void()>& handler);

  // The exit status, once the program has ended.
  [[nodiscard]] std::optional<int> exitStatus() const;

  // The screen pointer held over the whole program; Default when none is.
  [[nodiscard]] ui::Pointer screenPointer() const;

  // Windows made from now on are laid out at `dpi` rather than at their screen's resolution
  // (nothing: their screen's), for the checks of the layout at other resolutions.
  void setLayoutDpi(std::optional<int> dpi);
  [[nodiscard]] std::optional<int> layoutDpi() const;

  struct State;

 private:
  void finish(int status);

  std::unique_ptr<State> state_;
};

}  // namespace orbelind::platform::win32
