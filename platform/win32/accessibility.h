#pragma once

// Inside the Win32 toolkit: what the window shows, told to assistive technology (screen
// readers, magnifiers) through Microsoft Active Accessibility.
#include <memory>

namespace orbelind::platform::win32::detail {

class FormWindow;

// Answers WM_GETOBJECT for the client areas of the form's window and pages, of its list boxes
// and of its tree views, with objects of its own: the labels the window paints become static
// texts, a list box or a tree view is named by the label the form gives it, and a node of a
// tree is selected (checked) when its picture marks it. Every other window keeps the system's
// own objects. Objects handed out outlive the form only as disconnected objects.
class Accessibility {
 public:
  // Call once the form's controls exist.
  explicit Accessibility(FormWindow& form);
  ~Accessibility();
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbelind::platform::win32::detail
