// What the Qt toolkit draws with: the form's texts, colours, pictures, fonts and pointers in
// Qt's terms.
#include "platform/qt/qt_drawing.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "platform/picture_scale.h"

namespace orbelind::platform::qt::detail {

QStringList sansSerifFallbacks() {
  return {"Microsoft Sans Serif", "Liberation Sans", "Arimo", "Arial", "DejaVu Sans", "Sans Serif"};
}

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

QColor colour(const ui::Rgb& rgb) {
  return {rgb.red, rgb.green, rgb.blue};
}

QPixmap pixmap(const ui::Picture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      const auto at = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                      static_cast<std::size_t>(x);
      image.setPixel(x, y, at < picture.pixels.size() ? picture.pixels[at] : 0U);
    }
  }
  return QPixmap::fromImage(image);
}

int screenDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen == nullptr ? 96 : qRound(screen->logicalDotsPerInchY());
}

QPixmap pixmapAtDpi(const ui::Picture& picture) {
  return pixmap(ui::pictureAtDpi(picture, screenDpi()));
}

QIcon icon(const ui::Picture& picture) {
  const QPixmap small = pixmap(picture);
  QIcon result(small);
  // Whole-pixel enlargements keep the drawing crisp where the desktop wants a larger icon.
  for (const int factor : {2, 3}) {
    result.addPixmap(
        small.scaled(small.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  }
  return result;
}

QFont font(const ui::Font& described) {
  QFont result(qs(described.family));
  result.setPointSizeF(described.points);
  return result;
}

Qt::CursorShape cursorShape(ui::Pointer pointer) {
  switch (pointer) {
    case ui::Pointer::Arrow:
      return Qt::ArrowCursor;
    case ui::Pointer::UpArrow:
      return Qt::UpArrowCursor;
    case ui::Pointer::Hourglass:
      return Qt::WaitCursor;
    case ui::Pointer::Default:
      break;
  }
  return Qt::ArrowCursor;
}

Qt::Alignment alignment(ui::Alignment described) {
  switch (described) {
    case ui::Alignment::Right:
      return Qt::AlignRight;
    case ui::Alignment::Centre:
      return Qt::AlignHCenter;
    case ui::Alignment::Left:
      break;
  }
  return Qt::AlignLeft;
}

}  // namespace orbelind::platform::qt::detail
