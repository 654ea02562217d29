#include "platform/qt/qt_toolkit.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch.h"
#include "platform/error.h"
#include "platform/list_items.h"
#include "platform/picture_scale.h"

namespace orbelind::platform::qt {
namespace {

using ui::ControlKind;
using ui::ControlSpec;
using ui::FormSpec;

// Families that draw close to the host's "MS Sans Serif" where it is not installed.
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

// The resolution the window's pictures are drawn at: the screen's logical one.
int screenDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen == nullptr ? 96 : qRound(screen->logicalDotsPerInchY());
}

// A picture drawn for 96 dpi, at the screen's resolution.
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

// Twips to pixels through the screen's logical resolution: 15 twips a pixel at 96 dpi.
class Geometry {
 public:
  Geometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      xDpi_ = screen->logicalDotsPerInchX();
      yDpi_ = screen->logicalDotsPerInchY();
    }
  }
  [[nodiscard]] int x(std::int32_t twips) const { return qRound(twips * xDpi_ / 1440.0); }
  [[nodiscard]] int y(std::int32_t twips) const { return qRound(twips * yDpi_ / 1440.0); }
  [[nodiscard]] QRect rect(const ui::Rect& twips) const {
    // Edges are rounded, not sizes, so neighbours that touch in twips touch in pixels.
    const int left = x(twips.left);
    const int top = y(twips.top);
    return {left, top, x(twips.left + twips.width) - left, y(twips.top + twips.height) - top};
  }

 private:
  double xDpi_ = 96;
  double yDpi_ = 96;
};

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

// The mouse on a tree view as on the host's tree: a double-click anywhere on it is reported,
// and a click beside the nodes leaves the selected node selected (Qt would clear it, and the
// double-click that follows would find none).
class TreeMouse final : public QObject {
 public:
  TreeMouse(QTreeWidget* tree, std::function<void()> onDoubleClick)
      : QObject(tree), tree_(tree), onDoubleClick_(std::move(onDoubleClick)) {
    tree->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick) {
      return QObject::eventFilter(watched, event);
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
      onDoubleClick_();
    }
    return tree_->itemAt(mouse->position().toPoint()) == nullptr;
  }

 private:
  QTreeWidget* tree_;
  std::function<void()> onDoubleClick_;
};

// A label that reports a click (mouse released over it), for picture boxes.
class ClickableLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (onClick && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
      onClick();
    }
  }
};

class LabelAdapter final : public WidgetControl<ui::Label> {
 public:
  LabelAdapter(QLabel* label, const ControlSpec& described)
      : WidgetControl(label, described.visible), label_(label) {
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(alignment(described.alignment) | Qt::AlignTop);
    label_->setAutoFillBackground(!described.transparent);
    setCaption(described.caption);
  }
  [[nodiscard]] std::string caption() const override { return caption_; }
  void setCaption(std::string_view caption) override {
    caption_ = caption;
    label_->setText(qs(ui::withoutAccessKey(caption_)));
  }

 private:
  QLabel* label_;
  std::string caption_;
};

// The caption lies in a label of its own so that a long caption wraps as on the host.
class ButtonAdapter final : public WidgetControl<ui::CommandButton> {
 public:
  ButtonAdapter(QPushButton* button, const ControlSpec& described)
      : WidgetControl(button, described.visible), button_(button), text_(new QLabel(button)) {
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text_->setGeometry(button->rect().adjusted(1, 1, -1, -1));
    setCaption(described.caption);
  }
  [[nodiscard]] std::string caption() const override { return caption_; }
  void setCaption(std::string_view caption) override {
    caption_ = caption;
    text_->setText(qs(ui::withoutAccessKey(caption_)));
    // The caption lies in a label of its own: the button would have no name of its own.
    button_->setAccessibleName(text_->text());
    button_->setShortcut(QKeySequence::mnemonic(qs(caption_)));
  }

 private:
  QPushButton* button_;
  QLabel* text_;
  std::string caption_;
};

template <typename Contract>
class PictureAdapter final : public WidgetControl<Contract> {
 public:
  PictureAdapter(QLabel* label, const ControlSpec& described)
      : WidgetControl<Contract>(label, described.visible), label_(label) {
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (described.picture) setPicture(*described.picture);
  }
  void setPicture(const ui::Picture& picture) override { label_->setPixmap(pixmapAtDpi(picture)); }

 private:
  QLabel* label_;
};

class ShapeAdapter final : public WidgetControl<ui::Shape> {
 public:
  ShapeAdapter(QWidget* widget, const ControlSpec& described)
      : WidgetControl(widget, described.visible) {}
};

class ImageListAdapter final : public Adapter, public ui::ImageList {
 public:
  explicit ImageListAdapter(const ControlSpec& described) {
    for (const auto& entry : described.images)
      pictures_.push_back(entry.picture);
  }
  [[nodiscard]] std::int32_t count() const override {
    return static_cast<std::int32_t>(pictures_.size());
  }
  [[nodiscard]] const ui::Picture& picture(std::int32_t index) const override {
    if (index < 1 || index > count()) {
      throw Error("the image list has no picture " + std::to_string(index));
    }
    return pictures_[static_cast<std::size_t>(index - 1)];
  }

 private:
  std::vector<ui::Picture> pictures_;
};

// Serves a list box's items to its view, straight from ListItems.
class ItemsModel final : public QAbstractListModel {
 public:
  ItemsModel(const Text& text, bool sorted, QFontMetrics metrics, QObject* parent)
      : QAbstractListModel(parent), items_(text, sorted), metrics_(std::move(metrics)) {}

  [[nodiscard]] int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : shown_;
  }
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount({}) ||
        static_cast<std::size_t>(index.row()) >= items_.size()) {
      return {};
    }
    return qs(items_.at(static_cast<std::size_t>(index.row())));
  }
  [[nodiscard]] const ListItems& items() const { return items_; }

  // The view hears of the items added once the handler that adds them is over, in one reset:
  // told of each, it lays itself out again each time.
  void add(std::string_view item) {
    (void)items_.add(item);
    widest_ = std::max(widest_, metrics_.horizontalAdvance(qs(item)));
    changed();
  }
  void clear() {
    items_.clear();
    widest_ = 0;
    changed();
  }
  // How wide the widest item's text is drawn, in pixels.
  [[nodiscard]] int widest() const { return widest_; }
  void flush() {
    if (!pending_) return;
    pending_ = false;
    beginResetModel();
    shown_ = static_cast<int>(items_.size());
    endResetModel();
  }

 private:
  void changed() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &ItemsModel::flush, Qt::QueuedConnection);
  }

  ListItems items_;
  QFontMetrics metrics_;  // of the view's font
  int widest_ = 0;
  int shown_ = 0;  // the rows the views know of
  bool pending_ = false;
};

// Items of one size, as the view wants for speed with many, but as wide as the widest text:
// the view then scrolls sideways to the end of the longest title.
class WidestItemDelegate final : public QStyledItemDelegate {
 public:
  WidestItemDelegate(const ItemsModel& model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const int own = option.fontMetrics.horizontalAdvance(index.data().toString());
    size.setWidth(size.width() - own + std::max(own, model_.widest()));
    return size;
  }

 private:
  const ItemsModel& model_;
};

class ListBoxAdapter final : public WidgetControl<ui::ListBox> {
 public:
  ListBoxAdapter(QListView* view, const ControlSpec& described, const Text& text)
      : WidgetControl(view, described.visible),
        view_(view),
        model_(new ItemsModel(text, described.sorted, view->fontMetrics(), view)) {
    view_->setModel(model_);
    view_->setItemDelegate(new WidestItemDelegate(*model_, view_));
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
  void addItem(std::string_view text) override {
    checkRoom();
    model_->add(text);
  }
  void clear() override { model_->clear(); }
  [[nodiscard]] std::int32_t count() const override {
    return static_cast<std::int32_t>(model_->items().size());
  }
  [[nodiscard]] std::string item(std::int32_t index) const override {
    if (index < 0 || index >= count()) {
      throw Error("the list box " + utf8(view_->objectName()) + " has no item " +
                  std::to_string(index));
    }
    return model_->items().at(static_cast<std::size_t>(index));
  }
  void flush() override { model_->flush(); }
  [[nodiscard]] std::int32_t currentIndex() const override {
    model_->flush();
    const QModelIndex current = view_->selectionModel()->currentIndex();
    if (!current.isValid() || !view_->selectionModel()->isSelected(current)) return -1;
    return current.row();
  }
  [[nodiscard]] std::int32_t findExact(std::string_view text) const override {
    const auto found = model_->items().findExact(text);
    return found ? static_cast<std::int32_t>(*found) : -1;
  }

 private:
  void checkRoom() const {
    if (model_->items().size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      throw Error("the list box " + utf8(view_->objectName()) + " is full");
    }
  }

  QListView* view_;
  ItemsModel* model_;  // owned by the view
};

// Draws a node without the check box its checked state would bring: the picture shows the mark.
class MarkDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
  }
};

class TreeViewAdapter final : public WidgetControl<ui::TreeView> {
 public:
  TreeViewAdapter(QTreeWidget* tree, const ControlSpec& described, const ImageListAdapter* images)
      : WidgetControl(tree, described.visible), tree_(tree), markImage_(described.markImage) {
    if (markImage_ != 0) tree_->setItemDelegate(new MarkDelegate(tree_));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setExpandsOnDoubleClick(false);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    const int side = ui::pictureSize(16, screenDpi());
    tree_->setIconSize(QSize(side, side));
    if (images != nullptr) {
      for (std::int32_t i = 1; i <= images->count(); ++i)
        icons_.push_back(pixmapAtDpi(images->picture(i)));
    }
  }
  ~TreeViewAdapter() override { qDeleteAll(pending_); }
  TreeViewAdapter(const TreeViewAdapter&) = delete;
  TreeViewAdapter& operator=(const TreeViewAdapter&) = delete;
  // The tree gets the new nodes together, once the handler that adds them is over: one at a
  // time, it lays itself out again for each.
  void addNode(std::string_view text, std::int32_t image) override {
    auto* node = new QTreeWidgetItem(QStringList{qs(text)});
    paint(node, image);
    if (pending_.isEmpty()) {
      QMetaObject::invokeMethod(
          tree_, [this] { flush(); }, Qt::QueuedConnection);
    }
    pending_.append(node);
  }
  void flush() override {
    if (pending_.isEmpty()) return;
    tree_->addTopLevelItems(std::exchange(pending_, {}));
  }
  void setVisible(bool visible) override {
    flush();
    WidgetControl::setVisible(visible);
  }
  [[nodiscard]] std::int32_t nodeCount() const override {
    return tree_->topLevelItemCount() + static_cast<std::int32_t>(pending_.size());
  }
  [[nodiscard]] std::string nodeText(std::int32_t index) const override {
    return utf8(node(index)->text(0));
  }
  [[nodiscard]] std::int32_t nodeImage(std::int32_t index) const override {
    return node(index)->data(0, Qt::UserRole).toInt();
  }
  void setNodeImage(std::int32_t index, std::int32_t image) override { paint(node(index), image); }
  [[nodiscard]] std::int32_t selectedNode() const override {
    QTreeWidgetItem* current = tree_->currentItem();
    if (current == nullptr || !current->isSelected()) return 0;
    return tree_->indexOfTopLevelItem(current) + 1;
  }

 private:
  [[nodiscard]] QTreeWidgetItem* node(std::int32_t index) const {
    if (index < 1 || index > nodeCount()) {
      throw Error("the tree view " + utf8(tree_->objectName()) + " has no node " +
                  std::to_string(index));
    }
    if (index > tree_->topLevelItemCount()) {
      return pending_[static_cast<qsizetype>(index - 1 - tree_->topLevelItemCount())];
    }
    return tree_->topLevelItem(index - 1);
  }
  void paint(QTreeWidgetItem* item, std::int32_t image) const {
    if (image < 0 || (image > 0 && static_cast<std::size_t>(image) > icons_.size())) {
      throw Error("the tree view " + utf8(tree_->objectName()) + " has no picture " +
                  std::to_string(image));
    }
    item->setData(0, Qt::UserRole, image);
    item->setIcon(0, image == 0 ? QIcon() : QIcon(icons_[static_cast<std::size_t>(image - 1)]));
    if (markImage_ != 0) {
      // Assistive technology hears of the mark as the node's checked state; the user sees it
      // as the picture, and cannot change it but through the window's handlers.
      item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
      item->setData(0, Qt::CheckStateRole, image == markImage_ ? Qt::Checked : Qt::Unchecked);
    }
  }

  QTreeWidget* tree_;
  std::int32_t markImage_;
  std::vector<QPixmap> icons_;
  QList<QTreeWidgetItem*> pending_;  // ours until the tree takes them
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
  TabAdapter(QWidget* box, const ControlSpec& described, const Geometry& geometry)
      : WidgetControl(box, described.visible) {
    const int stripHeight = geometry.y(described.tabHeight);
    const int perRow = described.tabsPerRow > 0
                           ? described.tabsPerRow
                           : std::max<int>(1, static_cast<int>(described.pages.size()));
    strip_ = new TabStrip(box->width() / perRow, stripHeight, box);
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
      page->setGeometry(0, stripHeight, box->width(), box->height() - stripHeight);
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

}  // namespace

// ---------------------------------------------------------------------------------------------

struct Application::Impl {
  // QApplication keeps these for its whole life.
  std::string name;
  int argc = 1;
  std::array<char*, 2> argv{};
  std::unique_ptr<QApplication> app;

  explicit Impl(const char* programName)
      : name(programName != nullptr && *programName != '\0' ? programName : "orbelind") {
    argv = {name.data(), nullptr};
    app = std::make_unique<QApplication>(argc, argv.data());
  }
};

Application::Application(const char* programName) : impl_(std::make_unique<Impl>(programName)) {}
Application::~Application() = default;

struct QtToolkit::State {
  const Text& text;
  std::string programTitle;
  std::optional<int> ended;
  std::vector<QPointer<QWidget>> windows;
  // What waits for the user, so that the end can close it. Qt's own quit is not used: it
  // would also refuse every later event loop of the process.
  std::vector<QPointer<QDialog>> boxes;
  QEventLoop* loop = nullptr;
};

namespace {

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
  QtWindow(QtToolkit& toolkit, const Text& text, const FormSpec& form, ui::FormEvents& events)
      : toolkit_(toolkit), form_(form), events_(events), widget_(new FormWidget) {
    build(text);
    // For start-up measurements: end the program once the window is on screen, after the
    // paint of its controls that follows its own.
    if (qEnvironmentVariableIntValue("ORBELIND_EXIT_AFTER_FIRST_PAINT") == 1) {
      widget_->onFirstPaint = [this] {
        QTimer::singleShot(0, widget_, [this] { toolkit_.deliver([] { ui::endProgram(0); }); });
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
  }

  void repaintNow() override {
    for (const auto& [name, control] : controls_)
      control->flush();
    widget_->repaint();
  }

 private:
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
    const Geometry geometry;
    widget_->setObjectName(qs(form_.name));
    widget_->setWindowTitle(qs(form_.caption));
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (form_.minButton) flags |= Qt::WindowMinimizeButtonHint;
    if (form_.maxButton) flags |= Qt::WindowMaximizeButtonHint;
    if (form_.fixedBorder) flags |= Qt::MSWindowsFixedSizeDialogHint;
    widget_->setWindowFlags(flags);
    const QSize client(geometry.x(form_.clientWidth), geometry.y(form_.clientHeight));
    if (form_.fixedBorder) {
      widget_->setFixedSize(client);
    } else {
      widget_->resize(client);
    }
    widget_->setFont(font(form_.font));
    if (form_.icon) widget_->setWindowIcon(icon(*form_.icon));
    widget_->onActivate = [this] { toolkit_.deliver([this] { events_.activate(); }); };
    widget_->onClose = [this] { toolkit_.deliver([] { ui::endProgram(0); }); };

    for (const ControlSpec& described : form_.controls) {
      if (controls_.count(described.name) != 0) {
        throw Error("the window " + form_.name + " has two controls named " + described.name);
      }
      controls_.emplace(described.name, make(described, text, geometry));
    }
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

  QWidget* parentFor(const ControlSpec& described, const Geometry& geometry, QRect& place) const {
    if (described.container.empty()) return widget_;
    const auto found = controls_.find(described.container);
    auto* tabs =
        found == controls_.end() ? nullptr : dynamic_cast<TabAdapter*>(found->second.get());
    QWidget* page = tabs == nullptr ? nullptr : tabs->page(described.page);
    if (page == nullptr) {
      throw Error("the control " + described.name + " lies on page " +
                  std::to_string(described.page) + " of " + described.container +
                  ", which the window " + form_.name +
                  " does not hold (a container comes before its controls)");
    }
    (void)geometry;
    place.translate(0, -tabs->stripHeight());
    return page;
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

  std::unique_ptr<Adapter> make(const ControlSpec& described, const Text& text,
                                const Geometry& geometry) {
    if (described.kind == ControlKind::ImageList)
      return std::make_unique<ImageListAdapter>(described);
    QRect place = geometry.rect(described.place);
    QWidget* parent = parentFor(described, geometry, place);
    const std::string name = described.name;
    switch (described.kind) {
      case ControlKind::TabControl: {
        auto* box = new QWidget(parent);
        box->setGeometry(place);
        style(box, described);
        auto tabs = std::make_unique<TabAdapter>(box, described, geometry);
        TabAdapter* raw = tabs.get();
        QObject::connect(raw->strip(), &QTabBar::currentChanged, box,
                         [this, raw, name, reports = described.reportsClick](int index) {
                           raw->showPage(index);
                           if (reports) toolkit_.deliver([this, name] { events_.click(name); });
                         });
        return tabs;
      }
      case ControlKind::CommandButton: {
        auto* button = new QPushButton(parent);
        button->setGeometry(place);
        style(button, described);
        if (described.graphical && described.background) {
          // A plain bevel filled with the button's own colour, as the host draws it; the
          // desktop's style would shade the colour.
          if (!graphicalStyle_) graphicalStyle_.reset(QStyleFactory::create("Windows"));
          if (graphicalStyle_) button->setStyle(graphicalStyle_.get());
          button->setAutoFillBackground(true);
        }
        if (described.reportsClick) {
          QObject::connect(button, &QPushButton::clicked, button, [this, name] {
            toolkit_.deliver([this, name] { events_.click(name); });
          });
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
          box->onClick = [this, name] { toolkit_.deliver([this, name] { events_.click(name); }); };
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
        auto list = std::make_unique<ListBoxAdapter>(view, described, text);
        if (described.reportsDoubleClick) {
          QObject::connect(view, &QListView::doubleClicked, view, [this, name] {
            toolkit_.deliver([this, name] { events_.doubleClick(name); });
          });
        }
        return list;
      }
      case ControlKind::TreeView: {
        auto* tree = new QTreeWidget(parent);
        tree->setGeometry(place);
        style(tree, described);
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
          new TreeMouse(tree, [this, name] {
            toolkit_.deliver([this, name] { events_.doubleClick(name); });
          });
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
  std::map<std::string, std::unique_ptr<Adapter>, std::less<>> controls_;
  bool shownOnce_ = false;
};

}  // namespace

QtToolkit::QtToolkit(const Text& text, std::string programTitle)
    : state_(std::make_unique<State>(State{text, std::move(programTitle), {}, {}, {}, nullptr})) {
  if (QApplication::instance() == nullptr) throw Error("the window toolkit needs a QApplication");
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sansSerifFallbacks());
  // The program decides when it ends: the close box, an export, a cancel.
  QApplication::setQuitOnLastWindowClosed(false);
}

QtToolkit::~QtToolkit() = default;

std::unique_ptr<ui::Window> QtToolkit::createWindow(const ui::FormSpec& form,
                                                    ui::FormEvents& events) {
  auto window = std::make_unique<QtWindow>(*this, state_->text, form, events);
  state_->windows.emplace_back(window->widget());
  return window;
}

void QtToolkit::setScreenPointer(ui::Pointer pointer) {
  if (pointer == ui::Pointer::Default) {
    while (QGuiApplication::overrideCursor() != nullptr)
      QGuiApplication::restoreOverrideCursor();
    return;
  }
  const QCursor cursor(cursorShape(pointer));
  if (QGuiApplication::overrideCursor() == nullptr) {
    QGuiApplication::setOverrideCursor(cursor);
  } else {
    QGuiApplication::changeOverrideCursor(cursor);
  }
}

namespace {

void waitForBox(QMessageBox& box, std::vector<QPointer<QDialog>>& boxes) {
  box.setTextFormat(Qt::PlainText);
  box.setObjectName(QStringLiteral("messageBox"));
  boxes.emplace_back(&box);
  box.exec();
  std::erase_if(boxes, [&box](const QPointer<QDialog>& open) { return !open || open == &box; });
}

}  // namespace

void QtToolkit::messageBox(std::string_view prompt, ui::MessageIcon icon, std::string_view title) {
  if (state_->ended) throw ui::ProgramEnd(*state_->ended);
  QMessageBox box(
      icon == ui::MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::Information,
      qs(title), qs(prompt), QMessageBox::Ok);
  waitForBox(box, state_->boxes);
  // The program may have ended while the box waited; the caller must not go on then.
  if (state_->ended) throw ui::ProgramEnd(*state_->ended);
}

int QtToolkit::run(const std::function<void()>& entry) {
  deliver(entry);
  if (state_->ended) return *state_->ended;
  QEventLoop loop;
  state_->loop = &loop;
  loop.exec();
  state_->loop = nullptr;
  return state_->ended.value_or(0);
}

void QtToolkit::deliver(const std::function<void()>& handler) {
  if (state_->ended) return;
  const std::optional<std::string> failure =
      ui::dispatch(handler, [this](int status) { finish(status); });
  if (!failure) return;
  // No event may reach the window code while the user reads the failure.
  state_->ended = ui::kExitUnexpectedFailure;
  for (const auto& window : state_->windows) {
    if (window) window->setEnabled(false);
  }
  setScreenPointer(ui::Pointer::Default);
  QMessageBox box(QMessageBox::Critical, qs(state_->programTitle), qs(*failure), QMessageBox::Ok);
  waitForBox(box, state_->boxes);
  finish(ui::kExitUnexpectedFailure);
}

std::optional<int> QtToolkit::exitStatus() const {
  return state_->ended;
}

void QtToolkit::finish(int status) {
  if (!state_->ended) state_->ended = status;
  setScreenPointer(ui::Pointer::Default);
  for (const auto& box : state_->boxes) {
    if (box) box->done(QDialog::Rejected);
  }
  for (const auto& window : state_->windows) {
    if (window) window->hide();
  }
  if (state_->loop != nullptr) state_->loop->exit(*state_->ended);
}

}  // namespace orbelind::platform::qt
