#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointingDevice>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "platform/error.h"
#include "platform/robot.h"

namespace orbelind::platform::ui {
namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

Pointer pointerOf(Qt::CursorShape shape) {
  switch (shape) {
    case Qt::UpArrowCursor:
      return Pointer::UpArrow;
    case Qt::WaitCursor:
      return Pointer::Hourglass;
    default:
      break;
  }
  return Pointer::Arrow;
}

void mouse(QWidget* target, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier,
                    QPointingDevice::primaryPointingDevice());
  QApplication::sendEvent(target, &event);
}

void doubleClickAt(QWidget* target, QPoint at) {
  mouse(target, QEvent::MouseButtonPress, at);
  mouse(target, QEvent::MouseButtonRelease, at);
  mouse(target, QEvent::MouseButtonDblClick, at);
  mouse(target, QEvent::MouseButtonRelease, at);
}

class QtBoxAnswerer final : public Robot::BoxAnswerer {
 public:
  QtBoxAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      seen_.push_back({utf8(box->windowTitle()), utf8(box->text()),
                       box->icon() == QMessageBox::Critical ? MessageIcon::Critical
                                                            : MessageIcon::Information});
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start();
  }
  [[nodiscard]] const std::vector<SeenBox>& seen() const override { return seen_; }

 private:
  QTimer timer_;
  std::vector<SeenBox> seen_;
};

class QtRobot final : public Robot {
 public:
  void settle() override { QApplication::processEvents(); }

  bool waitUntilActive(std::string_view window) override {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
      QApplication::processEvents();
      QWidget* top = find(window);
      if (top != nullptr && top->isVisible() && top->isActiveWindow()) {
        QApplication::processEvents();
        return true;
      }
      QThread::msleep(5);
    }
    return false;
  }

  bool windowShown(std::string_view window) override {
    QWidget* top = find(window);
    return top != nullptr && top->isVisible();
  }

  WindowLook look(std::string_view window) override {
    QWidget* top = topLevel(window);
    WindowLook seen;
    seen.title = utf8(top->windowTitle());
    seen.clientWidth = top->width();
    seen.clientHeight = top->height();
    const QScreen* screen = top->screen();
    seen.dpi = screen != nullptr ? screen->logicalDotsPerInchX() : 96;
    seen.resizable = top->minimumSize() != top->maximumSize();
    seen.minButton = (top->windowFlags() & Qt::WindowMinimizeButtonHint) != 0;
    seen.maxButton = (top->windowFlags() & Qt::WindowMaximizeButtonHint) != 0;
    seen.closeButton = (top->windowFlags() & Qt::WindowCloseButtonHint) != 0;
    seen.icon = !top->windowIcon().isNull();
    if (screen != nullptr) {
      const QPoint off = top->frameGeometry().center() - screen->availableGeometry().center();
      seen.centred = std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
    }
    return seen;
  }

  bool shown(std::string_view window, std::string_view control) override {
    return child<QWidget>(window, control)->isVisible();
  }

  Rect place(std::string_view window, std::string_view control) override {
    QWidget* top = topLevel(window);
    QWidget* widget = child<QWidget>(window, control);
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    return {at.x(), at.y(), widget->width(), widget->height()};
  }

  std::string drawnCaption(std::string_view window, std::string_view control) override {
    QWidget* widget = child<QWidget>(window, control);
    if (auto* label = qobject_cast<QLabel*>(widget)) return utf8(label->text());
    // A button's caption lies in a label of its own.
    if (auto* label = widget->findChild<QLabel*>()) return utf8(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return utf8(button->text());
    throw Error("the control " + std::string(control) + " has no caption");
  }

  Pointer pointerOver(std::string_view window, std::string_view control) override {
    QWidget* widget = child<QWidget>(window, control);
    if (const QCursor* held = QGuiApplication::overrideCursor()) return pointerOf(held->shape());
    if (!widget->testAttribute(Qt::WA_SetCursor)) return Pointer::Default;
    return pointerOf(widget->cursor().shape());
  }

  Rgb pixel(std::string_view window, std::int32_t x, std::int32_t y) override {
    const QImage image = topLevel(window)->grab().toImage();
    const QRgb at =
        image.pixel(qRound(x * image.devicePixelRatio()), qRound(y * image.devicePixelRatio()));
    return {static_cast<std::uint8_t>(qRed(at)), static_cast<std::uint8_t>(qGreen(at)),
            static_cast<std::uint8_t>(qBlue(at))};
  }

  std::vector<std::string> listItems(std::string_view window, std::string_view listBox) override {
    // What the handlers changed reaches the view from the event loop.
    settle();
    auto* view = child<QListView>(window, listBox);
    std::vector<std::string> items;
    for (int row = 0; row < view->model()->rowCount(); ++row)
      items.push_back(utf8(view->model()->index(row, 0).data().toString()));
    return items;
  }

  SidewaysReach sidewaysReach(std::string_view window, std::string_view listBox) override {
    // The view hears of new items in one turn of the loop and lays itself out in the next.
    settle();
    settle();
    auto* view = child<QListView>(window, listBox);
    SidewaysReach seen;
    seen.view = view->viewport()->width();
    seen.reach = seen.view;
    if (view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
      seen.reach += view->horizontalScrollBar()->maximum();
    }
    for (int row = 0; row < view->model()->rowCount(); ++row) {
      seen.widest = std::max(seen.widest, view->fontMetrics().horizontalAdvance(
                                              view->model()->index(row, 0).data().toString()));
    }
    return seen;
  }

  void changeDpi(std::string_view /*window*/, int /*dpi*/) override {
    throw Error("Qt scales its windows itself when they move to another screen");
  }

  Rect nodePictureSize(std::string_view window, std::string_view treeView) override {
    settle();
    const QSize size = child<QTreeWidget>(window, treeView)->iconSize();
    return {0, 0, size.width(), size.height()};
  }

  std::vector<std::string> pageCaptions(std::string_view window,
                                        std::string_view tabControl) override {
    auto* tabs = strip(window, tabControl);
    std::vector<std::string> captions;
    for (int i = 0; i < tabs->count(); ++i)
      captions.push_back(utf8(tabs->tabText(i)));
    return captions;
  }

  Pointer screenPointer() override {
    const QCursor* held = QGuiApplication::overrideCursor();
    return held == nullptr ? Pointer::Default : pointerOf(held->shape());
  }

  void selectPage(std::string_view window, std::string_view tabControl,
                  std::int32_t page) override {
    auto* tabs = strip(window, tabControl);
    if (page < 0 || page >= tabs->count()) {
      throw Error(std::string(tabControl) + " has no page " + std::to_string(page));
    }
    const QPoint at = tabs->tabRect(page).center();
    mouse(tabs, QEvent::MouseButtonPress, at);
    mouse(tabs, QEvent::MouseButtonRelease, at);
    settle();
  }

  void click(std::string_view window, std::string_view control) override {
    QWidget* widget = child<QWidget>(window, control);
    const QPoint at = widget->rect().center();
    mouse(widget, QEvent::MouseButtonPress, at);
    mouse(widget, QEvent::MouseButtonRelease, at);
    settle();
  }

  void doubleClickItem(std::string_view window, std::string_view listBox,
                       std::int32_t index) override {
    auto* view = child<QAbstractItemView>(window, listBox);
    const QModelIndex item = view->model()->index(index, 0);
    if (!item.isValid()) {
      throw Error(std::string(listBox) + " has no item " + std::to_string(index));
    }
    view->scrollTo(item);
    orbelind::platform::ui::doubleClickAt(view->viewport(), view->visualRect(item).center());
    settle();
  }

  void clickNode(std::string_view window, std::string_view treeView,
                 std::string_view text) override {
    auto* tree = child<QTreeWidget>(window, treeView);
    const QPoint at = nodeCentre(tree, treeView, text);
    mouse(tree->viewport(), QEvent::MouseButtonPress, at);
    mouse(tree->viewport(), QEvent::MouseButtonRelease, at);
    settle();
  }

  void doubleClickAt(std::string_view window, std::string_view control, std::int32_t x,
                     std::int32_t y) override {
    QWidget* widget = child<QWidget>(window, control);
    if (auto* view = qobject_cast<QAbstractScrollArea*>(widget)) widget = view->viewport();
    orbelind::platform::ui::doubleClickAt(widget, QPoint(x, y));
    settle();
  }

  void doubleClickNode(std::string_view window, std::string_view treeView,
                       std::string_view text) override {
    auto* tree = child<QTreeWidget>(window, treeView);
    orbelind::platform::ui::doubleClickAt(tree->viewport(), nodeCentre(tree, treeView, text));
    settle();
  }

  void close(std::string_view window) override {
    topLevel(window)->close();
    settle();
  }

  void pressKey(std::string_view window, const Keystroke& keys) override {
    QWidget* top = topLevel(window);
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr || target->window() != top) target = top;
    int code = Qt::Key_Tab;
    QString text;
    switch (keys.key) {
      case Key::Tab:
        code = keys.shift ? Qt::Key_Backtab : Qt::Key_Tab;
        text = QStringLiteral("\t");
        break;
      case Key::Enter:
        code = Qt::Key_Return;
        text = QStringLiteral("\r");
        break;
      case Key::Space:
        code = Qt::Key_Space;
        text = QStringLiteral(" ");
        break;
      case Key::Down:
        code = Qt::Key_Down;
        break;
      case Key::Up:
        code = Qt::Key_Up;
        break;
      case Key::Letter:
        code = Qt::Key_A + (keys.letter - 'A');
        text = QString(QChar(keys.letter)).toLower();
        break;
    }
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (keys.shift) modifiers |= Qt::ShiftModifier;
    if (keys.alt) modifiers |= Qt::AltModifier;
    // As the window system hands a key over: shortcuts are asked first.
    QKeyEvent shortcut(QEvent::ShortcutOverride, code, modifiers, text);
    QApplication::sendEvent(target, &shortcut);
    QKeyEvent down(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(target, &down);
    // The press may have moved the focus, or ended the program.
    QWidget* now = QApplication::focusWidget();
    QKeyEvent up(QEvent::KeyRelease, code, modifiers, text);
    QApplication::sendEvent(now != nullptr ? now : top, &up);
    settle();
  }

  std::string focused(std::string_view window) override {
    const QWidget* widget = QApplication::focusWidget();
    if (widget == nullptr || widget->window() != topLevel(window)) return {};
    std::string name = utf8(widget->objectName());
    // A tab control takes the focus on its strip.
    if (const auto at = name.rfind(".tabs"); at != std::string::npos && at + 5 == name.size()) {
      name.erase(at);
    }
    return name;
  }

  void after(std::int32_t milliseconds, std::function<void()> action) override {
    QTimer::singleShot(milliseconds, std::move(action));
  }

  void savePicture(std::string_view window, const std::string& path) override {
    if (!topLevel(window)->grab().save(QString::fromStdString(path), "PNG")) {
      throw Error("cannot write " + path);
    }
  }

  std::unique_ptr<BoxAnswerer> answerBoxes() override { return std::make_unique<QtBoxAnswerer>(); }

  AccessibleNode accessible(std::string_view window) override {
    QApplication::processEvents();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(topLevel(window));
    if (root == nullptr) throw Error("the window " + std::string(window) + " is not accessible");
    return describe(*root, 0);
  }

  void accessibleAction(std::string_view window, std::string_view name,
                        AccessibleRole role) override {
    settle();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(topLevel(window));
    QAccessibleInterface* found = root == nullptr ? nullptr : search(*root, name, role, 0);
    QAccessibleActionInterface* actions = found == nullptr ? nullptr : found->actionInterface();
    if (actions == nullptr || actions->actionNames().isEmpty()) {
      throw Error("no accessible object " + std::string(name) + " can act");
    }
    actions->doAction(actions->actionNames().first());
    // A button pressed so shows itself pressed for a moment (animateClick) before it clicks.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 400)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    settle();
  }

 private:
  static QAccessibleInterface* search(QAccessibleInterface& object, std::string_view name,
                                      AccessibleRole role, int depth) {
    AccessibleNode node = describe(object, 9);
    if (node.name == name && node.role == role) return &object;
    if (depth > 8) return nullptr;
    for (int i = 0; i < object.childCount(); ++i) {
      if (QAccessibleInterface* child = object.child(i)) {
        if (QAccessibleInterface* found = search(*child, name, role, depth + 1)) return found;
      }
    }
    return nullptr;
  }

  static AccessibleNode describe(QAccessibleInterface& object, int depth) {
    AccessibleNode node;
    node.name = object.text(QAccessible::Name).toStdString();
    switch (object.role()) {
      case QAccessible::Client:
      case QAccessible::Window:
      case QAccessible::Pane:
      case QAccessible::PropertyPage:
        node.role = AccessibleRole::Window;
        break;
      case QAccessible::StaticText:
        node.role = AccessibleRole::Text;
        break;
      case QAccessible::Button:
        node.role = AccessibleRole::Button;
        break;
      case QAccessible::PageTabList:
        node.role = AccessibleRole::Tabs;
        break;
      case QAccessible::PageTab:
        node.role = AccessibleRole::Tab;
        break;
      case QAccessible::List:
        node.role = AccessibleRole::List;
        break;
      case QAccessible::ListItem:
        node.role = AccessibleRole::ListItem;
        break;
      case QAccessible::Tree:
        node.role = AccessibleRole::Tree;
        break;
      case QAccessible::TreeItem:
        node.role = AccessibleRole::TreeItem;
        break;
      default:
        break;
    }
    const QAccessible::State state = object.state();
    node.invisible = state.invisible;
    node.focused = state.focused;
    node.selected = state.selected;
    node.checked = state.checked;
    if (depth > 8) return node;
    for (int i = 0; i < object.childCount(); ++i) {
      if (QAccessibleInterface* child = object.child(i)) {
        node.children.push_back(describe(*child, depth + 1));
      }
    }
    return node;
  }

  // The window of that name, a shown one first.
  static QWidget* find(std::string_view name) {
    QWidget* hidden = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() != qs(name)) continue;
      if (widget->isVisible()) return widget;
      hidden = widget;
    }
    return hidden;
  }
  static QWidget* topLevel(std::string_view name) {
    QWidget* top = find(name);
    if (top == nullptr) throw Error("no window " + std::string(name) + " is there");
    return top;
  }
  template <typename Widget>
  static Widget* child(std::string_view window, std::string_view name) {
    auto* found = topLevel(window)->findChild<Widget*>(qs(name));
    if (found == nullptr) {
      throw Error("the window " + std::string(window) + " has no " + std::string(name));
    }
    return found;
  }
  static QPoint nodeCentre(QTreeWidget* tree, std::string_view treeView, std::string_view text) {
    // Nodes reach the tree from the event loop.
    QApplication::processEvents();
    const QList<QTreeWidgetItem*> found = tree->findItems(qs(text), Qt::MatchExactly);
    if (found.size() != 1) {
      throw Error(std::string(treeView) + " has " + std::to_string(found.size()) +
                  " nodes titled " + std::string(text));
    }
    tree->scrollToItem(found[0]);
    return tree->visualItemRect(found[0]).center();
  }
  static QTabBar* strip(std::string_view window, std::string_view tabControl) {
    return child<QTabBar>(window, std::string(tabControl) + ".tabs");
  }
};

}  // namespace

std::unique_ptr<Robot> makeRobot(Toolkit& /*toolkit*/) {
  return std::make_unique<QtRobot>();
}

}  // namespace orbelind::platform::ui
