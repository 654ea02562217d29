// The window of the Qt toolkit built from a form: its widgets placed where the form's layout
// puts them, its tab control, its keyboard and focus.
#include "platform/qt/qt_window.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/keyboard.h"
#include "platform/layout.h"
#include "platform/qt/qt_buttons.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_drawing.h"
#include "platform/qt/qt_lists.h"

namespace orbelind::platform::qt::detail {
namespace {

using ui::ControlKind;
using ui::ControlSpec;
using ui::FormSpec;

// Hands the keys pressed on the widgets it watches to the window first.
class KeyFilter final : public QObject {
 public:
  KeyFilter(QObject* parent, std::function<bool(QObject*, QKeyEvent&)> onKey)
      : QObject(parent), onKey_(std::move(onKey)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && onKey_(watched, *static_cast<QKeyEvent*>(event))) {
      return true;
    }
    // The window takes Tab itself, and the access keys: Qt's own shortcuts must leave them.
    if (event->type() == QEvent::ShortcutOverride) {
      const auto* pressed = static_cast<QKeyEvent*>(event);
      if (pressed->key() == Qt::Key_Tab || pressed->key() == Qt::Key_Backtab ||
          (pressed->modifiers() & Qt::AltModifier) != 0) {
        event->accept();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(QObject*, QKeyEvent&)> onKey_;
};

// Tabs of equal width, as many to a row as the form says, like the host's tabbed dialog.
class TabStrip final : public QTabBar {
 public:
  TabStrip(int tabWidth, int tabHeight, QWidget* parent)
      : QTabBar(parent), tabWidth_(tabWidth), tabHeight_(tabHeight) {}

 protected:
  [[nodiscard]] QSize tabSizeHint(int /*index*/) const override { return {tabWidth_, tabHeight_}; }
  [[nodiscard]] QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

 private:
  int tabWidth_;
  int tabHeight_;
};

// The tab strip over a raised panel, and one page widget per page laid over the panel. A
// control on a page is placed relative to the whole tab control, strip included, so pages
// start at the strip's foot and their children move up by its height.
class TabAdapter final : public WidgetControl<ui::TabControl> {
 public:
  TabAdapter(QWidget* box, const ControlSpec& described, const ui::PlacedTabs& placed)
      : WidgetControl(box, described.visible) {
    const int stripHeight = placed.stripHeight;
    strip_ = new TabStrip(placed.tabWidth, stripHeight, box);
    strip_->setObjectName(qs(described.name + ".tabs"));
    strip_->setGeometry(0, 0, box->width(), stripHeight);
    strip_->setDrawBase(false);
    strip_->setExpanding(false);
    auto* panel = new QFrame(box);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(0, stripHeight - 1, box->width(), box->height() - stripHeight + 1);
    for (const std::string& caption : described.pages) {
      strip_->addTab(qs(ui::withoutAccessKey(caption)));
      auto* page = new QWidget(box);
      page->setObjectName(qs(described.name + ".page" + std::to_string(pages_.size())));
      // Assistive technology names the page as its tab does.
      page->setAccessibleName(qs(ui::withoutAccessKey(caption)));
      page->setGeometry(placed.pages.left, placed.pages.top, placed.pages.width,
                        placed.pages.height);
      page->setVisible(pages_.empty());
      pages_.push_back(page);
    }
    stripHeight_ = stripHeight;
  }

  [[nodiscard]] std::int32_t currentPage() const override { return strip_->currentIndex(); }

  [[nodiscard]] QWidget* page(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= pages_.size()) return nullptr;
    return pages_[static_cast<std::size_t>(index)];
  }
  [[nodiscard]] int stripHeight() const { return stripHeight_; }
  [[nodiscard]] QTabBar* strip() const { return strip_; }

  void showPage(int index) {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      pages_[i]->setVisible(static_cast<int>(i) == index);
    }
  }

 private:
  TabStrip* strip_ = nullptr;
  std::vector<QWidget*> pages_;
  int stripHeight_ = 0;
};

// The top-level widget: reports activation and turns the close box into the end.
class FormWidget final : public QWidget {
 public:
  std::function<void()> onActivate;
  std::function<void()> onClose;
  // Runs once, when the window has painted for the first time.
  std::function<void()> onFirstPaint;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::WindowActivate && onActivate) onActivate();
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && onFirstPaint) std::exchange(onFirstPaint, nullptr)();
    return handled;
  }
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    if (onClose) onClose();
  }
};

class QtWindow final : public ui::Window {
 public:
  QtWindow(QtToolkit& toolkit, const Text& text, const FormSpec& form, ui::FormEvents& events,
           std::optional<int> dpi)
      : toolkit_(toolkit),
        form_(form),
        events_(events),
        widget_(new FormWidget),
        layout_(ui::layOut(form_, dpi.value_or(screenDpi()))),
        keyboard_(layout_) {
    build(text);
    // For start-up measurements: end the program once the window is on screen, after the
    // paint of its controls that follows its own.
    if (qEnvironmentVariableIntValue("ORBELIND_EXIT_AFTER_FIRST_PAINT") == 1) {
      widget_->onFirstPaint = [this] {
        QTimer::singleShot(0, widget_, [this] { deliver([] { ui::endProgram(0); }); });
      };
    }
  }
  ~QtWindow() override { delete widget_.data(); }
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;

  [[nodiscard]] QWidget* widget() const { return widget_; }

  ui::Label& label(std::string_view name) override {
    return find<ui::Label>(name, ControlKind::Label);
  }
  ui::CommandButton& commandButton(std::string_view name) override {
    return find<ui::CommandButton>(name, ControlKind::CommandButton);
  }
  ui::Image& image(std::string_view name) override {
    return find<ui::Image>(name, ControlKind::Image);
  }
  ui::PictureBox& pictureBox(std::string_view name) override {
    return find<ui::PictureBox>(name, ControlKind::PictureBox);
  }
  ui::Shape& shape(std::string_view name) override {
    return find<ui::Shape>(name, ControlKind::Shape);
  }
  ui::ImageList& imageList(std::string_view name) override {
    return find<ui::ImageList>(name, ControlKind::ImageList);
  }
  ui::ListBox& listBox(std::string_view name) override {
    return find<ui::ListBox>(name, ControlKind::ListBox);
  }
  ui::TreeView& treeView(std::string_view name) override {
    return find<ui::TreeView>(name, ControlKind::TreeView);
  }
  ui::TabControl& tabControl(std::string_view name) override {
    return find<ui::TabControl>(name, ControlKind::TabControl);
  }

  void show() override {
    widget_->show();
    if (!shownOnce_ && form_.centred) {
      // The frame is known once the window is shown.
      const QScreen* screen = widget_->screen();
      if (screen != nullptr) {
        QRect frame = widget_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        widget_->move(frame.topLeft());
      }
    }
    shownOnce_ = true;
    widget_->activateWindow();
    keepFocus();
  }

  void repaintNow() override {
    for (const auto& [name, control] : controls_)
      control->flush();
    widget_->repaint();
  }

 private:
  // Calls the window code at the toolkit's dispatch boundary; afterwards the focus is on a
  // control the user can see, whatever the handler showed or hid.
  void deliver(const std::function<void()>& handler) {
    toolkit_.deliver(handler);
    keepFocus();
  }

  // The widget that takes the focus for a control: a tab control's strip.
  [[nodiscard]] QWidget* focusWidget(std::string_view name) const {
    const auto found = controls_.find(name);
    if (found == controls_.end()) return nullptr;
    if (const auto* tabs = dynamic_cast<const TabAdapter*>(found->second.get())) {
      return tabs->strip();
    }
    return widget_->findChild<QWidget*>(qs(name));
  }

  [[nodiscard]] std::string nameOf(const QWidget* focused) const {
    for (const auto& [name, control] : controls_) {
      if (focused != nullptr && focusWidget(name) == focused) return name;
    }
    return {};
  }

  [[nodiscard]] ui::Available available() const {
    return [this](std::string_view name) {
      const QWidget* target = focusWidget(name);
      return target != nullptr && target->isVisible() && target->isEnabled();
    };
  }

  void focus(std::string_view name) {
    if (QWidget* target = focusWidget(name)) target->setFocus(Qt::TabFocusReason);
  }

  void focusPage() {
    for (const ControlSpec& described : form_.controls) {
      if (described.kind != ControlKind::TabControl) continue;
      const auto& tabs = dynamic_cast<const TabAdapter&>(*controls_.at(described.name));
      const std::string target = keyboard_.first(described.name, tabs.currentPage(), available());
      if (!target.empty()) focus(target);
      return;
    }
    const std::string target = keyboard_.next({}, false, available());
    if (!target.empty()) focus(target);
  }

  // Moves the focus onto a control the user can see when it is anywhere else.
  void keepFocus() {
    if (toolkit_.exitStatus() || widget_ == nullptr || !widget_->isVisible()) return;
    const std::string now = nameOf(widget_->focusWidget());
    if (!now.empty() && available()(now)) return;
    focusPage();
  }

  // A key pressed on one of the window's widgets; true when the window took it.
  bool key(QObject* /*watched*/, QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const std::string focused = nameOf(widget_->focusWidget());
    if (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) {
      if ((modifiers & (Qt::ControlModifier | Qt::AltModifier)) != 0) return false;
      const bool backwards = event.key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier) != 0;
      const std::string target = keyboard_.next(focused, backwards, available());
      if (!target.empty()) focus(target);
      return true;
    }
    if (modifiers == Qt::AltModifier) {
      std::string letter;
      if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) {
        letter = std::string(1, static_cast<char>('a' + (event.key() - Qt::Key_A)));
      } else {
        letter = utf8(event.text());
      }
      const ui::KeyAction action = keyboard_.accessKey(letter, [this](std::string_view name) {
        const auto* target = widget_->findChild<QWidget*>(qs(name));
        return target != nullptr && target->isVisible() && target->isEnabled();
      });
      return act(action);
    }
    if (startsAtTheFirstRow(focused, event)) return true;
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    if ((!enter && event.key() != Qt::Key_Space) || (modifiers & ~Qt::ShiftModifier) != 0) {
      return false;
    }
    return act(keyboard_.keyOn(focused, enter ? ui::Key::Enter : ui::Key::Space));
  }

  // A key that moves through a list or a tree where nothing is selected yet selects its first
  // row, as on Windows: Qt would start from the row it made current on taking the focus.
  [[nodiscard]] bool startsAtTheFirstRow(const std::string& focused, const QKeyEvent& event) const {
    switch (event.key()) {
      case Qt::Key_Down:
      case Qt::Key_Up:
      case Qt::Key_Home:
      case Qt::Key_End:
      case Qt::Key_PageDown:
      case Qt::Key_PageUp:
        break;
      default:
        return false;
    }
    auto* view = widget_->findChild<QAbstractItemView*>(qs(focused));
    if (view == nullptr || view->model() == nullptr || view->model()->rowCount() == 0 ||
        view->selectionModel()->hasSelection()) {
      return false;
    }
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect);
    return true;
  }

  // Does what a key asks for through the mouse's own paths.
  bool act(const ui::KeyAction& action) {
    switch (action.kind) {
      case ui::KeyAction::Kind::None:
        return false;
      case ui::KeyAction::Kind::Focus:
        focus(action.control);
        return true;
      case ui::KeyAction::Kind::Click:
        if (auto* button = widget_->findChild<QPushButton*>(qs(action.control))) {
          // As the mouse does it: the button takes the focus, then reports its click.
          button->setFocus(Qt::ShortcutFocusReason);
          button->click();
        }
        return true;
      case ui::KeyAction::Kind::DoubleClick: {
        const std::string name = action.control;
        deliver([this, name] { events_.doubleClick(name); });
        return true;
      }
    }
    return false;
  }

  template <typename Contract>
  Contract& find(std::string_view name, ControlKind kind) {
    const auto found = controls_.find(std::string(name));
    if (found != controls_.end()) {
      if (auto* control = dynamic_cast<Contract*>(found->second.get())) return *control;
    }
    throw Error("the window " + form_.name + " has no " + std::string(ui::describe(kind)) +
                " named " + std::string(name));
  }

  void build(const Text& text) {
    widget_->setObjectName(qs(form_.name));
    widget_->setWindowTitle(qs(form_.caption));
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (form_.minButton) flags |= Qt::WindowMinimizeButtonHint;
    if (form_.maxButton) flags |= Qt::WindowMaximizeButtonHint;
    if (form_.fixedBorder) flags |= Qt::MSWindowsFixedSizeDialogHint;
    widget_->setWindowFlags(flags);
    const QSize client(layout_.clientWidth, layout_.clientHeight);
    if (form_.fixedBorder) {
      widget_->setFixedSize(client);
    } else {
      widget_->resize(client);
    }
    widget_->setFont(font(form_.font));
    if (form_.icon) widget_->setWindowIcon(icon(*form_.icon));
    widget_->onActivate = [this] { deliver([this] { events_.activate(); }); };
    widget_->onClose = [this] { deliver([] { ui::endProgram(0); }); };
    keys_ = new KeyFilter(
        widget_, [this](QObject* watched, QKeyEvent& event) { return key(watched, event); });
    widget_->installEventFilter(keys_);

    for (const ControlSpec& described : form_.controls)
      controls_.emplace(described.name, make(described, text));
    // A list or a tree is named by the label the form gives it, as a sighted user reads it.
    for (const ControlSpec& described : form_.controls) {
      if (described.labelledBy.empty()) continue;
      const auto label = controls_.find(described.labelledBy);
      auto* widget = widget_->findChild<QWidget*>(qs(described.name));
      const auto* caption =
          label == controls_.end() ? nullptr : dynamic_cast<const ui::Label*>(label->second.get());
      if (widget != nullptr && caption != nullptr) {
        widget->setAccessibleName(qs(ui::withoutAccessKey(caption->caption())));
      }
    }
  }

  [[nodiscard]] QWidget* parentFor(const ControlSpec& described) const {
    if (described.container.empty()) return widget_;
    // The layout checked that the tab control and its page come before.
    const auto& tabs = dynamic_cast<const TabAdapter&>(*controls_.at(described.container));
    return tabs.page(described.page);
  }

  void style(QWidget* widget, const ControlSpec& described) const {
    widget->setObjectName(qs(described.name));
    if (described.font) widget->setFont(font(*described.font));
    if (described.pointer != ui::Pointer::Default)
      widget->setCursor(cursorShape(described.pointer));
    QPalette palette = widget->palette();
    if (described.foreground) {
      palette.setColor(QPalette::WindowText, colour(*described.foreground));
      palette.setColor(QPalette::ButtonText, colour(*described.foreground));
      palette.setColor(QPalette::Text, colour(*described.foreground));
    }
    if (described.background) {
      palette.setColor(QPalette::Window, colour(*described.background));
      palette.setColor(QPalette::Button, colour(*described.background));
      palette.setColor(QPalette::Base, colour(*described.background));
    }
    widget->setPalette(palette);
  }

  std::unique_ptr<Adapter> make(const ControlSpec& described, const Text& text) {
    if (described.kind == ControlKind::ImageList)
      return std::make_unique<ImageListAdapter>(described);
    const ui::Rect& local = layout_.find(described.name)->local;
    const QRect place(local.left, local.top, local.width, local.height);
    QWidget* parent = parentFor(described);
    const std::string name = described.name;
    switch (described.kind) {
      case ControlKind::TabControl: {
        auto* box = new QWidget(parent);
        box->setGeometry(place);
        style(box, described);
        auto tabs = std::make_unique<TabAdapter>(box, described, *layout_.findTabs(described.name));
        TabAdapter* raw = tabs.get();
        raw->strip()->installEventFilter(keys_);
        QObject::connect(raw->strip(), &QTabBar::currentChanged, box,
                         [this, raw, name, reports = described.reportsClick](int index) {
                           raw->showPage(index);
                           if (reports) deliver([this, name] { events_.click(name); });
                           // Never left on a control of the page just hidden.
                           if (!toolkit_.exitStatus()) focusPage();
                         });
        return tabs;
      }
      case ControlKind::CommandButton: {
        auto* button = new QPushButton(parent);
        button->setGeometry(place);
        style(button, described);
        button->installEventFilter(keys_);
        if (described.graphical && described.background) {
          // A plain bevel filled with the button's own colour, as the host draws it; the
          // desktop's style would shade the colour.
          if (!graphicalStyle_) graphicalStyle_.reset(QStyleFactory::create("Windows"));
          if (graphicalStyle_) button->setStyle(graphicalStyle_.get());
          button->setAutoFillBackground(true);
        }
        if (described.reportsClick) {
          QObject::connect(button, &QPushButton::clicked, button,
                           [this, name] { deliver([this, name] { events_.click(name); }); });
        }
        return std::make_unique<ButtonAdapter>(button, described);
      }
      case ControlKind::PictureBox: {
        auto* box = new ClickableLabel(parent);
        box->setGeometry(place);
        style(box, described);
        box->setAutoFillBackground(true);
        if (!described.background) {
          QPalette palette = box->palette();
          palette.setColor(QPalette::Window, palette.color(QPalette::Base));
          box->setPalette(palette);
        }
        box->setFrameShape(described.border ? QFrame::Panel : QFrame::NoFrame);
        box->setFrameShadow(QFrame::Sunken);
        if (described.reportsClick) {
          box->onClick = [this, name] { deliver([this, name] { events_.click(name); }); };
        }
        return std::make_unique<PictureAdapter<ui::PictureBox>>(box, described);
      }
      case ControlKind::Image: {
        auto* image = new QLabel(parent);
        image->setGeometry(place);
        style(image, described);
        return std::make_unique<PictureAdapter<ui::Image>>(image, described);
      }
      case ControlKind::Label: {
        auto* label = new QLabel(parent);
        label->setGeometry(place);
        style(label, described);
        return std::make_unique<LabelAdapter>(label, described);
      }
      case ControlKind::Shape: {
        auto* shape = new QWidget(parent);
        shape->setGeometry(place);
        style(shape, described);
        shape->setAutoFillBackground(true);
        if (!described.background) {
          QPalette palette = shape->palette();
          palette.setColor(QPalette::Window, palette.color(QPalette::Base));
          shape->setPalette(palette);
        }
        return std::make_unique<ShapeAdapter>(shape, described);
      }
      case ControlKind::ListBox: {
        auto* view = new QListView(parent);
        view->setGeometry(place);
        style(view, described);
        view->installEventFilter(keys_);
        auto list = std::make_unique<ListBoxAdapter>(view, described, text);
        if (described.reportsDoubleClick) {
          QObject::connect(view, &QListView::doubleClicked, view,
                           [this, name] { deliver([this, name] { events_.doubleClick(name); }); });
        }
        return list;
      }
      case ControlKind::TreeView: {
        auto* tree = new QTreeWidget(parent);
        tree->setGeometry(place);
        style(tree, described);
        tree->installEventFilter(keys_);
        const ImageListAdapter* images = nullptr;
        if (!described.imageList.empty()) {
          const auto found = controls_.find(described.imageList);
          images = found == controls_.end()
                       ? nullptr
                       : dynamic_cast<const ImageListAdapter*>(found->second.get());
          if (images == nullptr) {
            throw Error("the tree view " + described.name + " needs the image list " +
                        described.imageList + " listed before it");
          }
        }
        auto adapter = std::make_unique<TreeViewAdapter>(tree, described, images);
        if (described.reportsDoubleClick) {
          // Anywhere on the tree, below its last node too: the handler acts on the selected
          // node.
          new TreeMouse(tree,
                        [this, name] { deliver([this, name] { events_.doubleClick(name); }); });
        }
        return adapter;
      }
      case ControlKind::ImageList:
        break;
    }
    throw Error("the control " + described.name + " is of an unknown kind");
  }

  QtToolkit& toolkit_;
  FormSpec form_;
  ui::FormEvents& events_;
  // Outlives the widgets that use it: they go in the destructor's body.
  std::unique_ptr<QStyle> graphicalStyle_;
  QPointer<FormWidget> widget_;
  ui::Layout layout_;
  ui::Keyboard keyboard_;
  KeyFilter* keys_ = nullptr;  // owned by the window's widget
  std::map<std::string, std::unique_ptr<Adapter>, std::less<>> controls_;
  bool shownOnce_ = false;
};

}  // namespace

MadeWindow makeWindow(QtToolkit& toolkit, const Text& text, const ui::FormSpec& form,
                      ui::FormEvents& events, std::optional<int> dpi) {
  auto window = std::make_unique<QtWindow>(toolkit, text, form, events, dpi);
  QWidget* widget = window->widget();
  return {std::move(window), widget};
}

}  // namespace orbelind::platform::qt::detail
