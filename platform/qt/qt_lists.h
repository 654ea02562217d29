#pragma once

// Inside the Qt toolkit: list boxes, tree views and image lists.
#include <QAbstractListModel>
#include <QFontMetrics>
#include <QListView>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/form.h"
#include "platform/list_items.h"
#include "platform/picture_scale.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_drawing.h"
#include "platform/text.h"

namespace orbelind::platform::qt::detail {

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

class ImageListAdapter final : public Adapter, public ui::ImageList {
 public:
  explicit ImageListAdapter(const ui::ControlSpec& described) {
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
  ItemsModel(const Text& text, bool sorted, const QFontMetrics& metrics, QObject* parent)
      : QAbstractListModel(parent), items_(text, sorted), metrics_(metrics) {}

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
  ListBoxAdapter(QListView* view, const ui::ControlSpec& described, const Text& text)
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
  TreeViewAdapter(QTreeWidget* tree, const ui::ControlSpec& described,
                  const ImageListAdapter* images)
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

}  // namespace orbelind::platform::qt::detail
