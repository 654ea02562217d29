#include "platform/qt/qt_robot.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointingDevice>
#include <QTabBar>
#include <QWidget>

#include "platform/error.h"

namespace orbelind::platform::qt::robot {
namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* topLevel(std::string_view name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == qs(name) && widget->isVisible()) return widget;
  }
  throw Error("no window " + std::string(name) + " is shown");
}

template <typename Widget>
Widget* child(std::string_view window, const std::string& name) {
  auto* found = topLevel(window)->findChild<Widget*>(qs(name));
  if (found == nullptr) throw Error("the window " + std::string(window) + " has no " + name);
  return found;
}

void mouse(QWidget* target, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier,
                    QPointingDevice::primaryPointingDevice());
  QApplication::sendEvent(target, &event);
}

}  // namespace

void settle() {
  QApplication::processEvents();
}

void selectPage(std::string_view window, std::string_view tabControl, std::int32_t page) {
  auto* tabs = child<QTabBar>(window, std::string(tabControl) + ".tabs");
  if (page < 0 || page >= tabs->count()) {
    throw Error(std::string(tabControl) + " has no page " + std::to_string(page));
  }
  const QPoint at = tabs->tabRect(page).center();
  mouse(tabs, QEvent::MouseButtonPress, at);
  mouse(tabs, QEvent::MouseButtonRelease, at);
  settle();
}

void doubleClickItem(std::string_view window, std::string_view listBox, std::int32_t index) {
  auto* view = child<QAbstractItemView>(window, std::string(listBox));
  const QModelIndex item = view->model()->index(index, 0);
  if (!item.isValid()) {
    throw Error(std::string(listBox) + " has no item " + std::to_string(index));
  }
  view->scrollTo(item);
  const QPoint at = view->visualRect(item).center();
  QWidget* surface = view->viewport();
  mouse(surface, QEvent::MouseButtonPress, at);
  mouse(surface, QEvent::MouseButtonRelease, at);
  mouse(surface, QEvent::MouseButtonDblClick, at);
  mouse(surface, QEvent::MouseButtonRelease, at);
  settle();
}

void savePicture(std::string_view window, const std::string& path) {
  if (!topLevel(window)->grab().save(qs(path), "PNG")) throw Error("cannot write " + path);
}

}  // namespace orbelind::platform::qt::robot
