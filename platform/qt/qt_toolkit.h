#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/text.h"
#include "platform/toolkit.h"

// The window toolkit on Qt 6 Widgets. This header names no Qt type, so the program's entry
// can create the toolkit without seeing Qt.
namespace orbelind::platform::qt {

// The process's Qt application; create it first in main, before any toolkit. The program
// reads no command line, so Qt is handed none either: an argument such as "-platform" or
// "-style" changes nothing.
class Application {
 public:
  // `programName` is the name the program was started by (argv[0]).
  explicit Application(const char* programName);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Needs a QApplication. One toolkit drives the program: its dispatch boundary decides when the
// program has ended.
class QtToolkit final : public ui::Toolkit {
 public:
  // `text` compares and orders list items; `programTitle` titles the message box that reports
  // an unexpected failure. Both must outlive the toolkit.
  QtToolkit(const Text& text, std::string programTitle);
  ~QtToolkit() override;
  QtToolkit(const QtToolkit&) = delete;
  QtToolkit& operator=(const QtToolkit&) = delete;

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

  // Windows made from now on are laid out at `dpi` rather than at their screen's logical
  // resolution (nothing: their screen's), for the checks of the layout at other resolutions.
  void setLayoutDpi(std::optional<int> dpi);

 private:
  void finish(int status);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orbelind::platform::qt
