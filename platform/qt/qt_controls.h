#pragma once

// Inside the Qt toolkit: what every control of a window shares. Buttons, labels, pictures and
// shapes in qt_buttons.h; list boxes, trees and image lists in qt_lists.h; the window, its tab
// control, keyboard and focus in qt_window.cpp.
#include <QWidget>

#include "platform/toolkit.h"

namespace orbelind::platform::qt::detail {

// Every control of a window, whatever its kind; found by name, then cast to its contract.
class Adapter {
 public:
  virtual ~Adapter() = default;
  // Shows the changes made since the last batch ended.
  virtual void flush() {}
};

// The part every widget-backed control shares: its own visible flag, independent of whether
// its page or window is shown at the moment.
template <typename Contract>
class WidgetControl : public Adapter, public Contract {
 public:
  explicit WidgetControl(QWidget* widget, bool visible) : widget_(widget), visible_(visible) {
    widget_->setVisible(visible);
  }
  [[nodiscard]] bool visible() const override { return visible_; }
  void setVisible(bool visible) override {
    visible_ = visible;
    widget_->setVisible(visible);
  }

 protected:
  QWidget* widget_;  // owned by its parent widget

 private:
  bool visible_;
};

}  // namespace orbelind::platform::qt::detail
