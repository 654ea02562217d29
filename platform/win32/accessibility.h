#pragma once

// Inside the Win32 toolkit: what the window shows, told to assistive technology (screen
// readers, magnifiers) through Microsoft Active Accessibility.
#include <windows.h>

#include <memory>
#include <optional>

namespace orbelind::platform::win32::detail {

class FormWindow;

// Answers WM_GETOBJECT for the client areas of the form's window and pages, of its buttons, tab
// control, list boxes and tree views, with objects of its own: the labels the window paints become
// static texts, a list box or a tree view is named by the label the form gives it, and a node of a
// tree is selected (checked) when its picture marks it. Every other window keeps the system's
// own objects. Objects handed out outlive the form only as disconnected objects.
class Accessibility {
 public:
  // Call once the form's controls exist.
  explicit Accessibility(FormWindow& form);
  ~Accessibility();
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  // The answer to WM_GETOBJECT sent to one of the form's windows; nothing when the object
  // asked for is the system's to give. The toolkit's own window procedures call it: one more
  // subclass would cost every message of a control a property lookup (under Wine 20 000 items
  // into a list box: 14 ms with none, 595 ms with one subclass, 780 ms with two).
  [[nodiscard]] std::optional<LRESULT> answer(HWND hwnd, WPARAM wParam, LPARAM lParam);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbelind::platform::win32::detail
