#pragma once

// Inside the Qt toolkit: the window built from a form.
#include <QWidget>
#include <memory>
#include <optional>

#include "platform/form.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/text.h"
#include "platform/toolkit.h"

namespace orbelind::platform::qt::detail {

struct MadeWindow {
  std::unique_ptr<ui::Window> window;
  QWidget* widget = nullptr;  // its top-level widget, owned by the window
};

// The window's widgets, hidden, laid out at `dpi` (nothing: at its screen's resolution).
[[nodiscard]] MadeWindow makeWindow(QtToolkit& toolkit, const Text& text, const ui::FormSpec& form,
                                    ui::FormEvents& events, std::optional<int> dpi);

}  // namespace orbelind::platform::qt::detail
