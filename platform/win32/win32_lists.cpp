// List boxes, tree views and image lists of the Win32 toolkit.
#include <algorithm>
#include <limits>
#include <string>

#include "platform/error.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_controls.h"

namespace orbelind::platform::win32::detail {

ImageListAdapter::ImageListAdapter(const ui::ControlSpec& description, int dpi)
    : Adapter(description, nullptr, nullptr, {}), dpi_(dpi) {
  for (const auto& entry : description.images)
    pictures_.push_back(entry.picture);
}

ImageListAdapter::~ImageListAdapter() {
  if (list_ != nullptr) ImageList_Destroy(list_);
}

const ui::Picture& ImageListAdapter::picture(std::int32_t index) const {
  if (index < 1 || index > count()) {
    throw Error("the image list has no picture " + std::to_string(index));
  }
  return pictures_[static_cast<std::size_t>(index - 1)];
}

HIMAGELIST ImageListAdapter::handle() {
  if (list_ != nullptr || pictures_.empty()) return list_;
  // At the window's resolution: 16 pixels are 24 at 144 dpi.
  const int width = ui::pictureSize(std::max(1, pictures_.front().width), dpi_);
  const int height = ui::pictureSize(std::max(1, pictures_.front().height), dpi_);
  list_ = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, count(), 0);
  if (list_ == nullptr) throw Error("cannot make the image list " + description().name);
  for (const ui::Picture& picture : pictures_) {
    const Icon icon(ui::pictureAtDpi(picture, dpi_));
    ImageList_AddIcon(list_, icon.handle());
  }
  return list_;
}

void ListBoxAdapter::addItem(std::string_view text) {
  if (items_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Error("the list box " + description().name + " is full");
  }
  const std::wstring shown = widen(text);
  beginBatch();
  // The place first: the list box itself is not sorted, the text service orders it.
  const std::size_t index = items_.add(text);
  // Straight to the list box's own procedure: the subclasses in front of it have nothing to do
  // with an insert, and under Wine going through them costs 40 µs an item.
  const LRESULT at = CallWindowProcW(own_, handle(), LB_INSERTSTRING, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(shown.c_str()));
  if (at == LB_ERR || at == LB_ERRSPACE) {
    // The two lists must never disagree: start both afresh rather than keep a stray item.
    clear();
    throw Error("the list box " + description().name + " has no room for another item");
  }
  makeRoomFor(widths_.width(font(), shown));
}

void ListBoxAdapter::clear() {
  beginBatch();
  items_.clear();
  SendMessageW(handle(), LB_RESETCONTENT, 0, 0);
  widest_ = 0;
  SendMessageW(handle(), LB_SETHORIZONTALEXTENT, 0, 0);
}

void ListBoxAdapter::remeasure() {
  int widest = 0;
  for (std::size_t i = 0; i < items_.size(); ++i)
    widest = std::max(widest, widths_.width(font(), widen(items_.at(i))));
  widest_ = 0;
  SendMessageW(handle(), LB_SETHORIZONTALEXTENT, 0, 0);
  makeRoomFor(widest);
}

void ListBoxAdapter::makeRoomFor(int width) {
  if (width <= widest_) return;
  widest_ = width;
  SendMessageW(handle(), LB_SETHORIZONTALEXTENT,
               static_cast<WPARAM>(widest_ + widths_.averageCharacter(font())), 0);
}

void ListBoxAdapter::flush() const {
  if (!batching_) return;
  batching_ = false;
  SendMessageW(handle(), WM_SETREDRAW, TRUE, 0);
  RedrawWindow(handle(), nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE);
}

std::string ListBoxAdapter::item(std::int32_t index) const {
  if (index < 0 || index >= count()) {
    throw Error("the list box " + description().name + " has no item " + std::to_string(index));
  }
  return items_.at(static_cast<std::size_t>(index));
}

std::int32_t ListBoxAdapter::currentIndex() const {
  const LRESULT current = SendMessageW(handle(), LB_GETCURSEL, 0, 0);
  return current == LB_ERR ? -1 : static_cast<std::int32_t>(current);
}

std::int32_t ListBoxAdapter::findExact(std::string_view text) const {
  const auto found = items_.findExact(text);
  return found ? static_cast<std::int32_t>(*found) : -1;
}

void ListBoxAdapter::beginBatch() {
  if (batching_ || container() == nullptr || IsWindowVisible(handle()) == 0) return;
  if (PostMessageW(container()->hwnd, kFlush, 0, reinterpret_cast<LPARAM>(handle())) == 0) return;
  batching_ = true;
  SendMessageW(handle(), WM_SETREDRAW, FALSE, 0);
}

TreeViewAdapter::TreeViewAdapter(const ui::ControlSpec& description, HWND handle,
                                 Surface* container, RECT rect, ImageListAdapter* images)
    : Control(description, handle, container, rect),
      images_(images == nullptr ? 0 : images->count()) {
  if (images != nullptr) {
    TreeView_SetImageList(handle, images->handle(), TVSIL_NORMAL);
  }
}

void TreeViewAdapter::addNode(std::string_view text, std::int32_t image) {
  check(image);
  if (nodes_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Error("the tree view " + description().name + " is full");
  }
  nodes_.push_back({nullptr, std::string(text), widen(text), image});
  // The control gets the new nodes together, before the event loop goes on.
  if (!flushPosted_ && container() != nullptr) {
    flushPosted_ =
        PostMessageW(container()->hwnd, kFlush, 0, reinterpret_cast<LPARAM>(handle())) != 0;
  }
}

void TreeViewAdapter::flush() const {
  flushPosted_ = false;
  if (inserted_ == nodes_.size()) return;
  // One repaint for the whole batch: the tree would otherwise lay itself out after each node.
  struct Redraw {
    HWND tree;
    explicit Redraw(HWND hwnd) : tree(hwnd) { SendMessageW(tree, WM_SETREDRAW, FALSE, 0); }
    ~Redraw() { SendMessageW(tree, WM_SETREDRAW, TRUE, 0); }
    Redraw(const Redraw&) = delete;
    Redraw& operator=(const Redraw&) = delete;
  } redraw(handle());
  for (; inserted_ < nodes_.size(); ++inserted_) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = LPSTR_TEXTCALLBACKW;
    insert.item.iImage = insert.item.iSelectedImage = I_IMAGECALLBACK;
    insert.item.lParam = static_cast<LPARAM>(inserted_ + 1);
    const auto node = reinterpret_cast<HTREEITEM>(
        SendMessageW(handle(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    if (node == nullptr) {
      throw Error("the tree view " + description().name + " has no room for a node");
    }
    nodes_[inserted_].handle = node;
    indexes_.emplace(node, static_cast<std::int32_t>(inserted_ + 1));
  }
}

void TreeViewAdapter::describe(NMTVDISPINFOW& asked) const {
  const auto index = static_cast<std::int32_t>(asked.item.lParam);
  if (index < 1 || index > nodeCount()) return;
  const Node& n = nodes_[static_cast<std::size_t>(index - 1)];
  if ((asked.item.mask & TVIF_TEXT) != 0 && asked.item.pszText != nullptr &&
      asked.item.cchTextMax > 0) {
    const std::size_t room = static_cast<std::size_t>(asked.item.cchTextMax) - 1;
    const std::size_t length = std::min(room, n.shown.size());
    n.shown.copy(asked.item.pszText, length);
    asked.item.pszText[length] = L'\0';
  }
  if ((asked.item.mask & TVIF_IMAGE) != 0) asked.item.iImage = imageIndex(n.image);
  if ((asked.item.mask & TVIF_SELECTEDIMAGE) != 0) {
    asked.item.iSelectedImage = imageIndex(n.image);
  }
}

void TreeViewAdapter::setNodeImage(std::int32_t index, std::int32_t image) {
  Node& changed = node(index);
  check(image);
  const bool other = changed.image != image;
  changed.image = image;
  InvalidateRect(handle(), nullptr, FALSE);
  // A screen reader tells the node's new state (its mark reads as its selected state) when it
  // hears of it: the node is the tree's accessible child of that index.
  if (other) NotifyWinEvent(EVENT_OBJECT_STATECHANGE, handle(), OBJID_CLIENT, index);
}

std::int32_t TreeViewAdapter::selectedNode() const {
  flush();
  const auto selected =
      reinterpret_cast<HTREEITEM>(SendMessageW(handle(), TVM_GETNEXTITEM, TVGN_CARET, 0));
  const auto found = indexes_.find(selected);
  return found == indexes_.end() ? 0 : found->second;
}

void TreeViewAdapter::check(std::int32_t image) const {
  if (image < 0 || image > images_) {
    throw Error("the tree view " + description().name + " has no picture " + std::to_string(image));
  }
}

const TreeViewAdapter::Node& TreeViewAdapter::node(std::int32_t index) const {
  if (index < 1 || index > nodeCount()) {
    throw Error("the tree view " + description().name + " has no node " + std::to_string(index));
  }
  return nodes_[static_cast<std::size_t>(index - 1)];
}

}  // namespace orbelind::platform::win32::detail
