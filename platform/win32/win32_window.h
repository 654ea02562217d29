#pragma once

// Inside the Win32 toolkit: the window built from a form, as the toolkit and its robot see it.
#include <windows.h>
// Needs the types of <windows.h>.
#include <commctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/form.h"
#include "platform/keyboard.h"
#include "platform/layout.h"
#include "platform/text.h"
#include "platform/toolkit.h"
#include "platform/win32/accessibility.h"

namespace orbelind::platform::win32 {

class Win32Toolkit;

namespace detail {

// The class of every top-level window the toolkit builds from a form, and the property that
// leads from such a window to its FormWindow.
inline constexpr wchar_t kFormClass[] = L"OrbelindForm";
inline constexpr wchar_t kFormProperty[] = L"OrbelindFormWindow";

class Adapter;
class Surface;

// Hands one message of the thread's queue to its window, as the event loop of the toolkit does
// (and the robot, between two actions of the user's).
void dispatch(const MSG& message);

// Where a control of the form lies, as the user sees it.
struct ControlPlace {
  const ui::ControlSpec* description = nullptr;
  HWND handle = nullptr;     // its own window; null for a control drawn by its container
  HWND container = nullptr;  // the window it lies in: the form's window or a page
  RECT rect{};               // in the container's client coordinates
  bool shown = false;        // its own flag, its page's and its window's
  std::string caption;       // with its "&"
};

class FormWindow final : public ui::Window {
 public:
  FormWindow(Win32Toolkit& toolkit, const Text& text, const ui::FormSpec& form,
             ui::FormEvents& events);
  ~FormWindow() override;
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  ui::Label& label(std::string_view name) override;
  ui::CommandButton& commandButton(std::string_view name) override;
  ui::Image& image(std::string_view name) override;
  ui::PictureBox& pictureBox(std::string_view name) override;
  ui::Shape& shape(std::string_view name) override;
  ui::ImageList& imageList(std::string_view name) override;
  ui::ListBox& listBox(std::string_view name) override;
  ui::TreeView& treeView(std::string_view name) override;
  ui::TabControl& tabControl(std::string_view name) override;
  void show() override;
  void repaintNow() override;

  [[nodiscard]] HWND handle() const { return top_; }
  [[nodiscard]] Win32Toolkit& toolkit() const { return toolkit_; }
  [[nodiscard]] const ui::FormSpec& form() const { return form_; }
  [[nodiscard]] int dpi() const { return dpi_; }
  // Where every control lies, at the window's resolution.
  [[nodiscard]] const ui::Layout& layout() const { return layout_; }
  // The control that holds the keyboard focus; empty when none of the window's does.
  [[nodiscard]] std::string focusedControl() const;
  // Nothing when the form holds no control of that name.
  [[nodiscard]] std::optional<ControlPlace> place(std::string_view name) const;
  // The page window of a tab control, null when there is none.
  [[nodiscard]] HWND page(std::string_view tabControl, std::int32_t index) const;

  // For the window procedures.
  LRESULT handle(Surface& surface, UINT message, WPARAM wParam, LPARAM lParam);
  // The window moved to a screen of another resolution (win32_dpi.cpp): every control placed
  // again from the layout at `dpi`, its fonts and pictures made again, the frame where the
  // system suggests.
  void rescale(int dpi, const RECT& suggested);

 private:
  // Calls the window code at the toolkit's dispatch boundary; afterwards the focus is on a
  // control the user can see, whatever the handler showed or hid.
  void deliver(const std::function<void()>& handler);
  // A key pressed on one of the window's controls or surfaces; true when the window took it.
  bool key(UINT message, WPARAM wParam);
  [[nodiscard]] ui::Available available() const;
  [[nodiscard]] bool shownNow(std::string_view name) const;
  void focus(std::string_view name);
  // The first control of the page shown takes the focus.
  void focusPage();
  // Moves the focus onto a control the user can see when it is anywhere else.
  void keepFocus();
  void showFocusCues();
  static LRESULT CALLBACK controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR data);
  template <typename Contract>
  Contract& find(std::string_view name, ui::ControlKind kind);
  void build(const Text& text);
  std::unique_ptr<Adapter> make(const ui::ControlSpec& described, const Text& text);
  Surface& containerFor(const ui::ControlSpec& described);
  [[nodiscard]] HFONT font(const std::optional<ui::Font>& described);
  [[nodiscard]] Adapter* byHandle(HWND handle) const;
  [[nodiscard]] HCURSOR cursorOver(HWND handle) const;
  void paint(Surface& surface, HDC dc);
  void onCommand(HWND from, UINT code);
  // A notification from a control; some ask for an answer in it.
  void onNotify(NMHDR& header);

  Win32Toolkit& toolkit_;
  ui::FormSpec form_;
  ui::FormEvents& events_;
  int dpi_ = 96;
  ui::Layout layout_;
  std::unique_ptr<ui::Keyboard> keyboard_;
  HWND top_ = nullptr;
  HWND lastFocus_ = nullptr;  // while the window is inactive
  // The character that a key the window took makes next, which the control must not see.
  WPARAM swallowedChar_ = 0;
  std::unique_ptr<Surface> surface_;
  std::map<std::string, std::unique_ptr<Adapter>, std::less<>> controls_;
  std::vector<Adapter*> order_;  // form order
  std::vector<std::unique_ptr<Surface>> pictureSurfaces_;
  std::map<std::pair<std::string, double>, HFONT> fonts_;
  HICON smallIcon_ = nullptr;
  HICON bigIcon_ = nullptr;
  int nextId_ = 100;
  bool shownOnce_ = false;
  bool painted_ = false;
  std::unique_ptr<Accessibility> accessibility_;
};

}  // namespace detail
}  // namespace orbelind::platform::win32
