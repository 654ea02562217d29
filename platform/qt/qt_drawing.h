#pragma once

// Inside the Qt toolkit: conversions between the form's values and Qt's.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

#include "platform/form.h"

namespace orbelind::platform::qt::detail {

// Families that draw close to the host's "MS Sans Serif" where it is not installed.
[[nodiscard]] QStringList sansSerifFallbacks();
[[nodiscard]] QString qs(std::string_view text);
[[nodiscard]] std::string utf8(const QString& text);
[[nodiscard]] QColor colour(const ui::Rgb& rgb);
[[nodiscard]] QPixmap pixmap(const ui::Picture& picture);
// The resolution the window's pictures are drawn at: the screen's logical one.
[[nodiscard]] int screenDpi();
// A picture drawn for 96 dpi, at the screen's resolution.
[[nodiscard]] QPixmap pixmapAtDpi(const ui::Picture& picture);
[[nodiscard]] QIcon icon(const ui::Picture& picture);
[[nodiscard]] QFont font(const ui::Font& described);
[[nodiscard]] Qt::CursorShape cursorShape(ui::Pointer pointer);
[[nodiscard]] Qt::Alignment alignment(ui::Alignment described);

}  // namespace orbelind::platform::qt::detail
