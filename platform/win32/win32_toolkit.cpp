#include "platform/win32/win32_toolkit.h"

#include <windows.h>
// Needs the types of <windows.h>.
#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dispatch.h"
#include "platform/error.h"
#include "platform/list_items.h"
#include "platform/picture_scale.h"
#include "platform/win32/text_widths.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_window.h"
#include "platform/win32/window_text.h"

namespace orbelind::platform::win32 {

using ui::ControlKind;
using ui::ControlSpec;
using ui::FormSpec;

struct Win32Toolkit::State {
  const Text& text;
  std::string programTitle;
  std::optional<int> ended;
  ui::Pointer pointer = ui::Pointer::Default;
  std::vector<detail::FormWindow*> windows;
};

namespace detail {
namespace {

// Posted to a form's window when it became the active window: the window code hears of it
// from the message loop, never from inside the toolkit call that activated the window.
constexpr UINT kActivated = WM_APP + 1;
// Posted once the form's window painted for the first time (start-up measurements).
constexpr UINT kFirstPaint = WM_APP + 2;
// Posted to a control's container when a batch of changes waits to be shown (lParam: the
// control): nodes for a tree, a list box's items to repaint.
constexpr UINT kFlush = WM_APP + 3;
constexpr wchar_t kPageClass[] = L"OrbelindPage";
constexpr wchar_t kPictureClass[] = L"OrbelindPicture";

COLORREF colour(const ui::Rgb& rgb) {
  return RGB(rgb.red, rgb.green, rgb.blue);
}

// An icon of the picture, each pixel drawn `scale` times in both directions.
HICON makeIcon(const ui::Picture& picture, int scale = 1) {
  const int width = std::max(1, picture.width) * scale;
  const int height = std::max(1, picture.height) * scale;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colourBitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                          DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colourBitmap == nullptr) throw Error("cannot make a picture: out of graphics memory");
  // Monochrome mask: 1 where the picture is clear. Rows are padded to 16 bits.
  const int stride = ((width + 15) / 16) * 2;
  std::vector<BYTE> mask(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
  auto* out = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto at = static_cast<std::size_t>(y / scale) *
                          static_cast<std::size_t>(std::max(1, picture.width)) +
                      static_cast<std::size_t>(x / scale);
      const std::uint32_t pixel = at < picture.pixels.size() ? picture.pixels[at] : 0U;
      const bool clear = (pixel >> 24) == 0;
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
          static_cast<std::size_t>(x)] = clear ? 0U : pixel;
      if (clear) {
        mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
             static_cast<std::size_t>(x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
      }
    }
  }
  HBITMAP maskBitmap = CreateBitmap(width, height, 1, 1, mask.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = maskBitmap;
  info.hbmColor = colourBitmap;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(maskBitmap);
  DeleteObject(colourBitmap);
  if (icon == nullptr) throw Error("cannot make a picture: out of graphics memory");
  return icon;
}

class Icon {
 public:
  Icon() = default;
  explicit Icon(const ui::Picture& picture)
      : handle_(makeIcon(picture)), width_(picture.width), height_(picture.height) {}
  ~Icon() { reset(); }
  Icon(const Icon&) = delete;
  Icon& operator=(const Icon&) = delete;
  Icon& operator=(Icon&& other) noexcept {
    reset();
    handle_ = std::exchange(other.handle_, nullptr);
    width_ = other.width_;
    height_ = other.height_;
    return *this;
  }
  void draw(HDC dc, int x, int y) const {
    if (handle_ != nullptr) DrawIconEx(dc, x, y, handle_, width_, height_, 0, nullptr, DI_NORMAL);
  }
  [[nodiscard]] HICON handle() const { return handle_; }

 private:
  void reset() {
    if (handle_ != nullptr) DestroyIcon(handle_);
    handle_ = nullptr;
  }
  HICON handle_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// Twips to pixels through the window's resolution: 15 twips a pixel at 96 dpi. Edges are
// rounded, not sizes, so neighbours that touch in twips touch in pixels.
int pixels(std::int32_t twips, int dpi) {
  return MulDiv(twips, dpi, 1440);
}
RECT pixelRect(const ui::Rect& twips, int dpi) {
  return {pixels(twips.left, dpi), pixels(twips.top, dpi), pixels(twips.left + twips.width, dpi),
          pixels(twips.top + twips.height, dpi)};
}

}  // namespace

HCURSOR cursorFor(ui::Pointer pointer) {
  switch (pointer) {
    case ui::Pointer::UpArrow:
      return LoadCursorW(nullptr, IDC_UPARROW);
    case ui::Pointer::Hourglass:
      return LoadCursorW(nullptr, IDC_WAIT);
    case ui::Pointer::Arrow:
    case ui::Pointer::Default:
      break;
  }
  return LoadCursorW(nullptr, IDC_ARROW);
}

// A window the toolkit paints itself: the form's window, a page of a tab control, a picture
// box. Controls without a window of their own (labels, images, shapes) are drawn by it.
class Surface {
 public:
  enum class Kind { Form, Page, Picture };
  Surface(FormWindow& form, Kind surfaceKind) : owner(form), kind(surfaceKind) {}
  FormWindow& owner;
  Kind kind;
  HWND hwnd = nullptr;
  std::vector<Adapter*> drawn;  // form order, bottom first
  Adapter* picture = nullptr;   // a picture box's own control
  bool pressed = false;         // a picture box: the mouse went down on it
  COLORREF backdrop = GetSysColor(COLOR_BTNFACE);
};

namespace {

// What lies behind the controls of a surface: a page is in the colour of its tab control's
// body, whatever the theme; the form's window is in the dialog colour.
void paintBackdrop(const Surface& surface, HDC dc, const RECT& rect) {
  SetBkColor(dc, surface.backdrop);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// The colour a tab control draws its body in, from a picture of it.
COLORREF bodyColour(HWND tabs, const RECT& body) {
  RECT client{};
  GetClientRect(tabs, &client);
  HDC screen = GetDC(tabs);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max<LONG>(1, client.right),
                                          std::max<LONG>(1, client.bottom));
  const HGDIOBJ before = SelectObject(memory, bitmap);
  FillRect(memory, &client, GetSysColorBrush(COLOR_BTNFACE));
  SendMessageW(tabs, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
  COLORREF colour = GetPixel(memory, (body.left + body.right) / 2, body.bottom - 4);
  SelectObject(memory, before);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(tabs, screen);
  if (colour == CLR_INVALID) colour = GetSysColor(COLOR_BTNFACE);
  return colour;
}

}  // namespace

class Adapter {
 public:
  Adapter(const ControlSpec& description, HWND handle, Surface* container, RECT rect)
      : description_(description),
        handle_(handle),
        container_(container),
        rect_(rect),
        shown_(description.visible) {}
  virtual ~Adapter() = default;
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  [[nodiscard]] const ControlSpec& description() const { return description_; }
  [[nodiscard]] HWND handle() const { return handle_; }
  [[nodiscard]] Surface* container() const { return container_; }
  [[nodiscard]] const RECT& rect() const { return rect_; }
  [[nodiscard]] bool flag() const { return shown_; }
  void setFlag(bool visible) {
    shown_ = visible;
    if (handle_ != nullptr) {
      ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
    } else if (container_ != nullptr && container_->hwnd != nullptr) {
      InvalidateRect(container_->hwnd, &rect_, TRUE);
    }
  }
  [[nodiscard]] virtual std::string captionText() const { return {}; }
  // Shows the changes made since the last batch ended.
  virtual void flush() const {}
  // Controls without a window of their own.
  virtual void draw(HDC /*dc*/, HFONT /*font*/, bool /*hideAccessKeys*/) const {}

 protected:
  void invalidate() const {
    if (handle_ != nullptr) {
      InvalidateRect(handle_, nullptr, TRUE);
    } else if (container_ != nullptr && container_->hwnd != nullptr) {
      InvalidateRect(container_->hwnd, &rect_, TRUE);
    }
  }

 private:
  const ControlSpec& description_;
  HWND handle_;
  Surface* container_;
  RECT rect_;
  bool shown_;
};

namespace {

template <typename Contract>
class Control : public Adapter, public Contract {
 public:
  using Adapter::Adapter;
  [[nodiscard]] bool visible() const override { return flag(); }
  void setVisible(bool visible) override { setFlag(visible); }
};

UINT alignmentFlag(ui::Alignment alignment) {
  switch (alignment) {
    case ui::Alignment::Right:
      return DT_RIGHT;
    case ui::Alignment::Centre:
      return DT_CENTER;
    case ui::Alignment::Left:
      break;
  }
  return DT_LEFT;
}

class LabelAdapter final : public Control<ui::Label> {
 public:
  LabelAdapter(const ControlSpec& description, Surface* container, RECT rect)
      : Control(description, nullptr, container, rect), caption_(description.caption) {}
  [[nodiscard]] std::string caption() const override { return caption_; }
  void setCaption(std::string_view caption) override {
    caption_ = caption;
    invalidate();
  }
  [[nodiscard]] std::string captionText() const override { return caption_; }
  void draw(HDC dc, HFONT font, bool hideAccessKeys) const override {
    RECT box = rect();
    if (!description().transparent) {
      // Opaque: it hides what lies below it, in its own colour or its container's.
      if (description().background) {
        SetBkColor(dc, colour(*description().background));
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
      } else {
        paintBackdrop(*container(), dc, box);
      }
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, description().foreground ? colour(*description().foreground)
                                              : GetSysColor(COLOR_BTNTEXT));
    const HGDIOBJ before = SelectObject(dc, font);
    const std::wstring text = widen(caption_);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_WORDBREAK | DT_NOCLIP | alignmentFlag(description().alignment) |
                  (hideAccessKeys ? DT_HIDEPREFIX : 0U));
    SelectObject(dc, before);
  }

 private:
  std::string caption_;
};

class ButtonAdapter final : public Control<ui::CommandButton> {
 public:
  ButtonAdapter(const ControlSpec& description, HWND handle, Surface* container, RECT rect)
      : Control(description, handle, container, rect) {
    setCaption(description.caption);
  }
  [[nodiscard]] std::string caption() const override { return caption_; }
  void setCaption(std::string_view caption) override {
    caption_ = caption;
    // The window text keeps the "&", so the dialog manager finds the access key.
    SetWindowTextW(handle(), widen(caption_).c_str());
    invalidate();
  }
  [[nodiscard]] std::string captionText() const override { return caption_; }

  // A graphical button: the face in its background colour, the caption wrapped and centred.
  void drawItem(const DRAWITEMSTRUCT& item, HFONT font) const {
    HDC dc = item.hDC;
    RECT box = item.rcItem;
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0U));
    RECT face = box;
    InflateRect(&face, -2, -2);
    if (description().background) {
      SetBkColor(dc, colour(*description().background));
      ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &face, nullptr, 0, nullptr);
    }
    const HGDIOBJ before = SelectObject(dc, font);
    const std::wstring text = widen(caption_);
    const UINT flags =
        DT_CENTER | DT_WORDBREAK | ((item.itemState & ODS_NOACCEL) != 0 ? DT_HIDEPREFIX : 0U);
    RECT measured = face;
    InflateRect(&measured, -2, 0);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, flags | DT_CALCRECT);
    RECT place = face;
    InflateRect(&place, -2, 0);
    const int height = measured.bottom - measured.top;
    place.top = face.top + std::max<LONG>(0, (face.bottom - face.top - height) / 2);
    place.bottom = place.top + height;
    if (pushed) OffsetRect(&place, 1, 1);
    SetBkMode(dc, TRANSPARENT);
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    SetTextColor(dc, disabled                   ? GetSysColor(COLOR_GRAYTEXT)
                     : description().foreground ? colour(*description().foreground)
                                                : GetSysColor(COLOR_BTNTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place, flags);
    SelectObject(dc, before);
    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
      InflateRect(&face, -1, -1);
      DrawFocusRect(dc, &face);
    }
  }

 private:
  std::string caption_;
};

template <typename Contract>
class PictureAdapter final : public Control<Contract> {
 public:
  PictureAdapter(const ControlSpec& description, HWND handle, Surface* container, RECT rect,
                 int dpi)
      : Control<Contract>(description, handle, container, rect), dpi_(dpi) {
    if (description.picture) setPicture(*description.picture);
  }
  // Drawn at the window's resolution, from the picture's own pixels.
  void setPicture(const ui::Picture& picture) override {
    icon_ = Icon(ui::pictureAtDpi(picture, dpi_));
    this->invalidate();
  }
  // An image: drawn by its container at its top left. A picture box draws itself.
  void draw(HDC dc, HFONT /*font*/, bool /*hideAccessKeys*/) const override {
    icon_.draw(dc, this->rect().left, this->rect().top);
  }
  void drawOwn(HDC dc, const RECT& client) const {
    const COLORREF back = this->description().background ? colour(*this->description().background)
                                                         : GetSysColor(COLOR_WINDOW);
    SetBkColor(dc, back);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
    icon_.draw(dc, 0, 0);
  }

 private:
  int dpi_;
  Icon icon_;
};

class ShapeAdapter final : public Control<ui::Shape> {
 public:
  ShapeAdapter(const ControlSpec& description, Surface* container, RECT rect)
      : Control(description, nullptr, container, rect) {}
  void draw(HDC dc, HFONT /*font*/, bool /*hideAccessKeys*/) const override {
    const COLORREF fill =
        description().background ? colour(*description().background) : GetSysColor(COLOR_WINDOW);
    SetBkColor(dc, fill);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect(), nullptr, 0, nullptr);
  }
};

class ImageListAdapter final : public Adapter, public ui::ImageList {
 public:
  ImageListAdapter(const ControlSpec& description, int dpi)
      : Adapter(description, nullptr, nullptr, {}), dpi_(dpi) {
    for (const auto& entry : description.images)
      pictures_.push_back(entry.picture);
  }
  ~ImageListAdapter() override {
    if (list_ != nullptr) ImageList_Destroy(list_);
  }
  ImageListAdapter(const ImageListAdapter&) = delete;
  ImageListAdapter& operator=(const ImageListAdapter&) = delete;
  [[nodiscard]] std::int32_t count() const override {
    return static_cast<std::int32_t>(pictures_.size());
  }
  [[nodiscard]] const ui::Picture& picture(std::int32_t index) const override {
    if (index < 1 || index > count()) {
      throw Error("the image list has no picture " + std::to_string(index));
    }
    return pictures_[static_cast<std::size_t>(index - 1)];
  }
  // The list as comctl32 draws it, made on first use; every picture at the size of the first.
  [[nodiscard]] HIMAGELIST handle() {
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

 private:
  int dpi_;
  std::vector<ui::Picture> pictures_;
  HIMAGELIST list_ = nullptr;
};

class ListBoxAdapter final : public Control<ui::ListBox> {
 public:
  ListBoxAdapter(const ControlSpec& description, HWND handle, Surface* container, RECT rect,
                 const Text& text)
      : Control(description, handle, container, rect), items_(text, description.sorted) {}
  void addItem(std::string_view text) override {
    if (items_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      throw Error("the list box " + description().name + " is full");
    }
    const std::wstring shown = widen(text);
    beginBatch();
    // The place first: the list box itself is not sorted, the text service orders it.
    const std::size_t index = items_.add(text);
    const LRESULT at = SendMessageW(handle(), LB_INSERTSTRING, static_cast<WPARAM>(index),
                                    reinterpret_cast<LPARAM>(shown.c_str()));
    if (at == LB_ERR || at == LB_ERRSPACE) {
      // The two lists must never disagree: start both afresh rather than keep a stray item.
      clear();
      throw Error("the list box " + description().name + " has no room for another item");
    }
    makeRoomFor(widths_.width(font(), shown));
  }
  void clear() override {
    beginBatch();
    items_.clear();
    SendMessageW(handle(), LB_RESETCONTENT, 0, 0);
    widest_ = 0;
    SendMessageW(handle(), LB_SETHORIZONTALEXTENT, 0, 0);
  }
  // The list box repaints once, after the handler that changed it: a shown list box repaints
  // on every item otherwise (11 s for 2 000 items under Wine).
  void flush() const override {
    if (!batching_) return;
    batching_ = false;
    SendMessageW(handle(), WM_SETREDRAW, TRUE, 0);
    RedrawWindow(handle(), nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE);
  }
  [[nodiscard]] std::int32_t count() const override {
    return static_cast<std::int32_t>(items_.size());
  }
  [[nodiscard]] std::string item(std::int32_t index) const override {
    if (index < 0 || index >= count()) {
      throw Error("the list box " + description().name + " has no item " + std::to_string(index));
    }
    return items_.at(static_cast<std::size_t>(index));
  }
  [[nodiscard]] std::int32_t currentIndex() const override {
    const LRESULT current = SendMessageW(handle(), LB_GETCURSEL, 0, 0);
    return current == LB_ERR ? -1 : static_cast<std::int32_t>(current);
  }
  [[nodiscard]] std::int32_t findExact(std::string_view text) const override {
    const auto found = items_.findExact(text);
    return found ? static_cast<std::int32_t>(*found) : -1;
  }

 private:
  void beginBatch() {
    if (batching_ || container() == nullptr || IsWindowVisible(handle()) == 0) return;
    if (PostMessageW(container()->hwnd, kFlush, 0, reinterpret_cast<LPARAM>(handle())) == 0) {
      return;
    }
    batching_ = true;
    SendMessageW(handle(), WM_SETREDRAW, FALSE, 0);
  }

  [[nodiscard]] HFONT font() const {
    return reinterpret_cast<HFONT>(SendMessageW(handle(), WM_GETFONT, 0, 0));
  }
  // The list scrolls sideways as far as its widest item reaches, with a character's room.
  void makeRoomFor(int width) {
    if (width <= widest_) return;
    widest_ = width;
    SendMessageW(handle(), LB_SETHORIZONTALEXTENT,
                 static_cast<WPARAM>(widest_ + widths_.averageCharacter(font())), 0);
  }

  ListItems items_;
  mutable bool batching_ = false;
  detail::TextWidths widths_;
  int widest_ = 0;
};

class TreeViewAdapter final : public Control<ui::TreeView> {
 public:
  TreeViewAdapter(const ControlSpec& description, HWND handle, Surface* container, RECT rect,
                  ImageListAdapter* images)
      : Control(description, handle, container, rect),
        images_(images == nullptr ? 0 : images->count()) {
    if (images != nullptr) {
      TreeView_SetImageList(handle, images->handle(), TVSIL_NORMAL);
    }
  }
  void addNode(std::string_view text, std::int32_t image) override {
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
  // Gives the control the nodes added since it last got some. Text and picture come from here
  // when the tree draws a node (TVN_GETDISPINFO): a change of mark is no more than a repaint,
  // and the tree measures only what it shows.
  void flush() const override {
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
  void setVisible(bool visible) override {
    flush();
    setFlag(visible);
  }
  // What the tree asks of a node it draws.
  void describe(NMTVDISPINFOW& asked) const {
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
  [[nodiscard]] std::int32_t nodeCount() const override {
    return static_cast<std::int32_t>(nodes_.size());
  }
  [[nodiscard]] std::string nodeText(std::int32_t index) const override { return node(index).text; }
  [[nodiscard]] std::int32_t nodeImage(std::int32_t index) const override {
    return node(index).image;
  }
  void setNodeImage(std::int32_t index, std::int32_t image) override {
    Node& changed = node(index);
    check(image);
    changed.image = image;
    InvalidateRect(handle(), nullptr, FALSE);
  }
  [[nodiscard]] std::int32_t selectedNode() const override {
    flush();
    const auto selected =
        reinterpret_cast<HTREEITEM>(SendMessageW(handle(), TVM_GETNEXTITEM, TVGN_CARET, 0));
    const auto found = indexes_.find(selected);
    return found == indexes_.end() ? 0 : found->second;
  }

 private:
  struct Node {
    HTREEITEM handle;
    std::string text;
    std::wstring shown;
    std::int32_t image;
  };
  void check(std::int32_t image) const {
    if (image < 0 || image > images_) {
      throw Error("the tree view " + description().name + " has no picture " +
                  std::to_string(image));
    }
  }
  static int imageIndex(std::int32_t image) { return image == 0 ? I_IMAGENONE : image - 1; }
  [[nodiscard]] const Node& node(std::int32_t index) const {
    if (index < 1 || index > nodeCount()) {
      throw Error("the tree view " + description().name + " has no node " + std::to_string(index));
    }
    return nodes_[static_cast<std::size_t>(index - 1)];
  }
  Node& node(std::int32_t index) { return const_cast<Node&>(std::as_const(*this).node(index)); }

  std::int32_t images_;
  // Filled in by flush(), which reading the selection may call.
  mutable std::vector<Node> nodes_;
  mutable std::unordered_map<HTREEITEM, std::int32_t> indexes_;
  mutable std::size_t inserted_ = 0;
  mutable bool flushPosted_ = false;
};

class TabAdapter final : public Control<ui::TabControl> {
 public:
  using Control::Control;
  [[nodiscard]] std::int32_t currentPage() const override {
    return static_cast<std::int32_t>(SendMessageW(handle(), TCM_GETCURSEL, 0, 0));
  }
  void showPage(std::int32_t index) const {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      ShowWindow(pages[i]->hwnd, static_cast<std::int32_t>(i) == index ? SW_SHOWNA : SW_HIDE);
    }
  }
  std::vector<std::unique_ptr<Surface>> pages;
  POINT pageOrigin{};  // where the pages lie in the tab control
};

LRESULT CALLBACK surfaceProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* surface =
        static_cast<Surface*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    surface->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(surface));
  }
  auto* surface = reinterpret_cast<Surface*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (surface == nullptr || message == WM_NCCREATE || message == WM_NCDESTROY) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return surface->owner.handle(*surface, message, wParam, lParam);
}

// The resolution the window is drawn at: its screen's for a program aware of each screen's
// (Windows 10 and later), else the system's.
int windowDpi(HWND hwnd) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  const auto forWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")));
  if (forWindow != nullptr) {
    if (const UINT dpi = forWindow(hwnd); dpi > 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The frame around a client area, at that resolution.
void adjustForDpi(RECT& frame, DWORD style, DWORD exStyle, int dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  const auto adjust = reinterpret_cast<AdjustForDpi>(
      reinterpret_cast<void*>(GetProcAddress(user, "AdjustWindowRectExForDpi")));
  if (adjust == nullptr || adjust(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi)) == 0) {
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  }
}

void registerClasses() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const wchar_t* name : {kFormClass, kPageClass, kPictureClass}) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, name, &existing) != 0) continue;
    WNDCLASSEXW described{};
    described.cbSize = sizeof described;
    described.style = CS_DBLCLKS;
    described.lpfnWndProc = surfaceProc;
    described.hInstance = instance;
    described.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    described.lpszClassName = name;
    if (RegisterClassExW(&described) == 0) throw Error("cannot register the window classes");
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

FormWindow::FormWindow(Win32Toolkit& toolkit, const Text& text, const FormSpec& form,
                       ui::FormEvents& events)
    : toolkit_(toolkit),
      form_(form),
      events_(events),
      surface_(std::make_unique<Surface>(*this, Surface::Kind::Form)) {
  try {
    build(text);
  } catch (...) {
    if (top_ != nullptr) DestroyWindow(top_);
    throw;
  }
}

FormWindow::~FormWindow() {
  if (top_ != nullptr) {
    RemovePropW(top_, kFormProperty);
    DestroyWindow(top_);
  }
  for (const auto& [key, font] : fonts_)
    DeleteObject(font);
  if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
  if (bigIcon_ != nullptr) DestroyIcon(bigIcon_);
}

template <typename Contract>
Contract& FormWindow::find(std::string_view name, ControlKind kind) {
  const auto found = controls_.find(name);
  if (found != controls_.end()) {
    if (auto* control = dynamic_cast<Contract*>(found->second.get())) return *control;
  }
  throw Error("the window " + form_.name + " has no " + std::string(ui::describe(kind)) +
              " named " + std::string(name));
}

ui::Label& FormWindow::label(std::string_view name) {
  return find<ui::Label>(name, ControlKind::Label);
}
ui::CommandButton& FormWindow::commandButton(std::string_view name) {
  return find<ui::CommandButton>(name, ControlKind::CommandButton);
}
ui::Image& FormWindow::image(std::string_view name) {
  return find<ui::Image>(name, ControlKind::Image);
}
ui::PictureBox& FormWindow::pictureBox(std::string_view name) {
  return find<ui::PictureBox>(name, ControlKind::PictureBox);
}
ui::Shape& FormWindow::shape(std::string_view name) {
  return find<ui::Shape>(name, ControlKind::Shape);
}
ui::ImageList& FormWindow::imageList(std::string_view name) {
  return find<ui::ImageList>(name, ControlKind::ImageList);
}
ui::ListBox& FormWindow::listBox(std::string_view name) {
  return find<ui::ListBox>(name, ControlKind::ListBox);
}
ui::TreeView& FormWindow::treeView(std::string_view name) {
  return find<ui::TreeView>(name, ControlKind::TreeView);
}
ui::TabControl& FormWindow::tabControl(std::string_view name) {
  return find<ui::TabControl>(name, ControlKind::TabControl);
}

void FormWindow::show() {
  if (!shownOnce_ && form_.centred) {
    RECT frame{};
    GetWindowRect(top_, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(top_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(top_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  shownOnce_ = true;
  ShowWindow(top_, SW_SHOWNORMAL);
  SetForegroundWindow(top_);
  UpdateWindow(top_);
}

void FormWindow::repaintNow() {
  for (const Adapter* control : order_)
    control->flush();
  RedrawWindow(top_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
}

std::optional<ControlPlace> FormWindow::place(std::string_view name) const {
  const auto found = controls_.find(name);
  if (found == controls_.end()) return std::nullopt;
  const Adapter& control = *found->second;
  ControlPlace result;
  result.description = &control.description();
  result.handle = control.handle();
  result.container = control.container() == nullptr ? nullptr : control.container()->hwnd;
  result.rect = control.rect();
  result.caption = control.captionText();
  if (control.handle() != nullptr) {
    result.shown = IsWindowVisible(control.handle()) != 0;
  } else {
    result.shown =
        control.flag() && result.container != nullptr && IsWindowVisible(result.container) != 0;
  }
  return result;
}

HWND FormWindow::page(std::string_view tabControl, std::int32_t index) const {
  const auto found = controls_.find(tabControl);
  if (found == controls_.end()) return nullptr;
  const auto* tabs = dynamic_cast<const TabAdapter*>(found->second.get());
  if (tabs == nullptr || index < 0 || static_cast<std::size_t>(index) >= tabs->pages.size()) {
    return nullptr;
  }
  return tabs->pages[static_cast<std::size_t>(index)]->hwnd;
}

HFONT FormWindow::font(const std::optional<ui::Font>& described) {
  const ui::Font& chosen = described ? *described : form_.font;
  const auto key = std::make_pair(chosen.family, chosen.points);
  const auto found = fonts_.find(key);
  if (found != fonts_.end()) return found->second;
  LOGFONTW log{};
  log.lfHeight = -static_cast<LONG>(chosen.points * dpi_ / 72.0 + 0.5);
  log.lfWeight = FW_NORMAL;
  log.lfCharSet = DEFAULT_CHARSET;
  log.lfQuality = DEFAULT_QUALITY;
  // The face as the form names it: Windows' font mapper picks what it stands for.
  const std::wstring face = widen(chosen.family);
  face.copy(log.lfFaceName, LF_FACESIZE - 1);
  HFONT made = CreateFontIndirectW(&log);
  if (made == nullptr) throw Error("cannot make the font " + chosen.family);
  fonts_.emplace(key, made);
  return made;
}

void FormWindow::build(const Text& text) {
  registerClasses();
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (!form_.fixedBorder) style |= WS_THICKFRAME;
  if (form_.minButton) style |= WS_MINIMIZEBOX;
  if (form_.maxButton) style |= WS_MAXIMIZEBOX;
  const DWORD exStyle = WS_EX_CONTROLPARENT;
  top_ = CreateWindowExW(exStyle, kFormClass, widen(form_.caption).c_str(), style, CW_USEDEFAULT,
                         CW_USEDEFAULT, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                         surface_.get());
  if (top_ == nullptr) {
    throw Error("cannot create the window " + form_.name + " (error " +
                std::to_string(GetLastError()) + ")");
  }
  // The client area in twips, through the resolution of the window's own screen.
  dpi_ = windowDpi(top_);
  RECT frame{0, 0, pixels(form_.clientWidth, dpi_), pixels(form_.clientHeight, dpi_)};
  adjustForDpi(frame, style, exStyle, dpi_);
  SetWindowPos(top_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetPropW(top_, kFormProperty, this);
  if (form_.icon) {
    smallIcon_ = makeIcon(*form_.icon);
    bigIcon_ = makeIcon(*form_.icon, 2);
    SendMessageW(top_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    SendMessageW(top_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  }
  for (const ControlSpec& described : form_.controls) {
    if (controls_.count(described.name) != 0) {
      throw Error("the window " + form_.name + " has two controls named " + described.name);
    }
    std::unique_ptr<Adapter> made = make(described, text);
    order_.push_back(made.get());
    controls_.emplace(described.name, std::move(made));
  }
  accessibility_ = std::make_unique<Accessibility>(*this);
}

Surface& FormWindow::containerFor(const ControlSpec& described, RECT& rect) {
  if (described.container.empty()) return *surface_;
  const auto found = controls_.find(described.container);
  auto* tabs = found == controls_.end() ? nullptr : dynamic_cast<TabAdapter*>(found->second.get());
  if (tabs == nullptr || described.page < 0 ||
      static_cast<std::size_t>(described.page) >= tabs->pages.size()) {
    throw Error("the control " + described.name + " lies on page " +
                std::to_string(described.page) + " of " + described.container +
                ", which the window " + form_.name +
                " does not hold (a container comes before its controls)");
  }
  OffsetRect(&rect, -tabs->pageOrigin.x, -tabs->pageOrigin.y);
  return *tabs->pages[static_cast<std::size_t>(described.page)];
}

std::unique_ptr<Adapter> FormWindow::make(const ControlSpec& described, const Text& text) {
  if (described.kind == ControlKind::ImageList) {
    return std::make_unique<ImageListAdapter>(described, dpi_);
  }
  RECT rect = pixelRect(described.place, dpi_);
  Surface& container = containerFor(described, rect);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // A windowed control; later ones lie over earlier ones.
  auto child = [&](DWORD exStyle, const wchar_t* windowClass, DWORD style,
                   void* parameter = nullptr) {
    const HWND made = CreateWindowExW(
        exStyle, windowClass, L"",
        WS_CHILD | WS_CLIPSIBLINGS | (described.visible ? WS_VISIBLE : 0U) | style, rect.left,
        rect.top, rect.right - rect.left, rect.bottom - rect.top, container.hwnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId_++)), instance, parameter);
    if (made == nullptr) {
      throw Error("cannot create the control " + described.name + " (error " +
                  std::to_string(GetLastError()) + ")");
    }
    SetWindowPos(made, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font(described.font)), FALSE);
    return made;
  };
  switch (described.kind) {
    case ControlKind::TabControl: {
      const HWND handle = child(0, WC_TABCONTROLW, WS_TABSTOP | TCS_FIXEDWIDTH | TCS_FOCUSNEVER);
      auto tabs = std::make_unique<TabAdapter>(described, handle, &container, rect);
      const int width = rect.right - rect.left;
      const int perRow = described.tabsPerRow > 0
                             ? described.tabsPerRow
                             : static_cast<int>(std::max<std::size_t>(1, described.pages.size()));
      const int strip = described.tabHeight > 0 ? pixels(described.tabHeight, dpi_) : 0;
      if (strip > 0) {
        SendMessageW(handle, TCM_SETITEMSIZE, 0, MAKELPARAM(width / perRow, strip));
      }
      for (std::size_t i = 0; i < described.pages.size(); ++i) {
        std::wstring caption = widen(described.pages[i]);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = caption.data();
        SendMessageW(handle, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
      }
      // The pages cover the tab control's body, from the bottom of its strip.
      RECT body{0, 0, width, rect.bottom - rect.top};
      SendMessageW(handle, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&body));
      RECT strip0{};
      SendMessageW(handle, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&strip0));
      body.top = std::min(body.top, std::max<LONG>(strip0.bottom, strip));
      tabs->pageOrigin = {body.left, body.top};
      for (std::size_t i = 0; i < described.pages.size(); ++i) {
        auto page = std::make_unique<Surface>(*this, Surface::Kind::Page);
        const HWND made = CreateWindowExW(
            WS_EX_CONTROLPARENT, kPageClass, L"",
            WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (i == 0 ? WS_VISIBLE : 0U),
            rect.left + body.left, rect.top + body.top, body.right - body.left,
            body.bottom - body.top, container.hwnd, nullptr, instance, page.get());
        if (made == nullptr) throw Error("cannot create the pages of " + described.name);
        SetWindowPos(made, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        page->backdrop = bodyColour(handle, body);
        tabs->pages.push_back(std::move(page));
      }
      return tabs;
    }
    case ControlKind::CommandButton: {
      const HWND handle =
          child(0, L"BUTTON",
                WS_TABSTOP | BS_MULTILINE | (described.graphical ? BS_OWNERDRAW : BS_PUSHBUTTON));
      return std::make_unique<ButtonAdapter>(described, handle, &container, rect);
    }
    case ControlKind::PictureBox: {
      auto surface = std::make_unique<Surface>(*this, Surface::Kind::Picture);
      const HWND handle =
          child(described.border ? WS_EX_CLIENTEDGE : 0U, kPictureClass, 0, surface.get());
      auto picture = std::make_unique<PictureAdapter<ui::PictureBox>>(described, handle, &container,
                                                                      rect, dpi_);
      surface->picture = picture.get();
      // The surface lives as long as its window: both go with the form.
      pictureSurfaces_.push_back(std::move(surface));
      return picture;
    }
    case ControlKind::Image: {
      auto image =
          std::make_unique<PictureAdapter<ui::Image>>(described, nullptr, &container, rect, dpi_);
      container.drawn.push_back(image.get());
      return image;
    }
    case ControlKind::Label: {
      auto label = std::make_unique<LabelAdapter>(described, &container, rect);
      container.drawn.push_back(label.get());
      return label;
    }
    case ControlKind::Shape: {
      auto shape = std::make_unique<ShapeAdapter>(described, &container, rect);
      container.drawn.push_back(shape.get());
      return shape;
    }
    case ControlKind::ListBox: {
      const HWND handle = child(WS_EX_CLIENTEDGE, L"LISTBOX",
                                WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY |
                                    LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS);
      return std::make_unique<ListBoxAdapter>(described, handle, &container, rect, text);
    }
    case ControlKind::TreeView: {
      ImageListAdapter* images = nullptr;
      if (!described.imageList.empty()) {
        const auto found = controls_.find(described.imageList);
        images = found == controls_.end() ? nullptr
                                          : dynamic_cast<ImageListAdapter*>(found->second.get());
        if (images == nullptr) {
          throw Error("the tree view " + described.name + " needs the image list " +
                      described.imageList + " listed before it");
        }
      }
      const HWND handle = child(WS_EX_CLIENTEDGE, WC_TREEVIEWW,
                                WS_TABSTOP | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP);
      auto tree = std::make_unique<TreeViewAdapter>(described, handle, &container, rect, images);
      if (described.reportsDoubleClick) {
        // Every double-click on the tree, below its last node too: the handler acts on the
        // selected node. Some comctl32 report one only over a node.
        SetWindowSubclass(handle, treeMouse, 0, reinterpret_cast<DWORD_PTR>(this));
      }
      return tree;
    }
    case ControlKind::ImageList:
      break;
  }
  throw Error("the control " + described.name + " is of an unknown kind");
}

LRESULT CALLBACK FormWindow::treeMouse(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR /*id*/, DWORD_PTR data) {
  const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
  if (message == WM_LBUTTONDBLCLK) {
    auto& form = *reinterpret_cast<FormWindow*>(data);
    if (const Adapter* tree = form.byHandle(hwnd)) {
      const std::string name = tree->description().name;
      form.toolkit_.deliver([&form, name] { form.events_.doubleClick(name); });
    }
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, treeMouse, 0);
  }
  return result;
}

Adapter* FormWindow::byHandle(HWND handle) const {
  if (handle == nullptr) return nullptr;
  for (Adapter* control : order_) {
    if (control->handle() == handle) return control;
  }
  return nullptr;
}

HCURSOR FormWindow::cursorOver(HWND handle) const {
  const ui::Pointer held = toolkit_.screenPointer();
  if (held != ui::Pointer::Default) return cursorFor(held);
  const Adapter* control = byHandle(handle);
  if (control != nullptr && control->description().pointer != ui::Pointer::Default) {
    return cursorFor(control->description().pointer);
  }
  return nullptr;
}

void FormWindow::paint(Surface& surface, HDC dc) {
  RECT client{};
  GetClientRect(surface.hwnd, &client);
  if (surface.kind == Surface::Kind::Picture) {
    if (const auto* picture =
            dynamic_cast<const PictureAdapter<ui::PictureBox>*>(surface.picture)) {
      picture->drawOwn(dc, client);
    }
    return;
  }
  paintBackdrop(surface, dc, client);
  const bool hideAccessKeys = (SendMessageW(top_, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) != 0;
  for (const Adapter* control : surface.drawn) {
    if (control->flag()) control->draw(dc, font(control->description().font), hideAccessKeys);
  }
}

void FormWindow::onCommand(HWND from, UINT code) {
  const Adapter* control = byHandle(from);
  if (control == nullptr) return;
  const ControlSpec& description = control->description();
  const std::string name = description.name;
  if (description.kind == ControlKind::CommandButton && code == BN_CLICKED &&
      description.reportsClick) {
    toolkit_.deliver([this, name] { events_.click(name); });
  } else if (description.kind == ControlKind::ListBox && code == LBN_DBLCLK &&
             description.reportsDoubleClick) {
    toolkit_.deliver([this, name] { events_.doubleClick(name); });
  }
}

void FormWindow::onNotify(NMHDR& header) {
  Adapter* control = byHandle(header.hwndFrom);
  if (control == nullptr) return;
  const ControlSpec& description = control->description();
  const std::string name = description.name;
  if (description.kind == ControlKind::TreeView && header.code == TVN_GETDISPINFOW) {
    static_cast<const TreeViewAdapter*>(control)->describe(
        *reinterpret_cast<NMTVDISPINFOW*>(&header));
  } else if (description.kind == ControlKind::TabControl && header.code == TCN_SELCHANGE) {
    auto* tabs = static_cast<TabAdapter*>(control);
    tabs->showPage(tabs->currentPage());
    if (description.reportsClick) toolkit_.deliver([this, name] { events_.click(name); });
  }
}

LRESULT FormWindow::handle(Surface& surface, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = surface.hwnd;
  // Nothing that goes wrong in here may unwind into Windows' own frames.
  try {
    switch (message) {
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client{};
        GetClientRect(hwnd, &client);
        // Drawn off screen first, so the controls drawn one over another do not flicker.
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right),
                                                std::max<LONG>(1, client.bottom));
        const HGDIOBJ before = SelectObject(memory, bitmap);
        paint(surface, memory);
        BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, before);
        DeleteObject(bitmap);
        DeleteDC(memory);
        EndPaint(hwnd, &ps);
        if (surface.kind == Surface::Kind::Form && !painted_) {
          painted_ = true;
          PostMessageW(hwnd, kFirstPaint, 0, 0);
        }
        return 0;
      }
      case WM_UPDATEUISTATE: {
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return result;
      }
      case WM_SETCURSOR: {
        if (HCURSOR cursor = cursorOver(reinterpret_cast<HWND>(wParam))) {
          SetCursor(cursor);
          return TRUE;
        }
        break;
      }
      case WM_COMMAND:
        if (lParam != 0) onCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return 0;
      case WM_NOTIFY:
        onNotify(*reinterpret_cast<NMHDR*>(lParam));
        return 0;
      case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (const auto* button = dynamic_cast<const ButtonAdapter*>(byHandle(item.hwndItem))) {
          button->drawItem(item, font(button->description().font));
          return TRUE;
        }
        break;
      }
      case WM_LBUTTONDOWN:
        if (surface.kind == Surface::Kind::Picture) {
          surface.pressed = true;
          SetCapture(hwnd);
          return 0;
        }
        break;
      case WM_LBUTTONUP:
        if (surface.kind == Surface::Kind::Picture && surface.pressed) {
          surface.pressed = false;
          ReleaseCapture();
          RECT client{};
          GetClientRect(hwnd, &client);
          const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
          if (PtInRect(&client, at) != 0 && surface.picture != nullptr &&
              surface.picture->description().reportsClick) {
            const std::string name = surface.picture->description().name;
            toolkit_.deliver([this, name] { events_.click(name); });
          }
          return 0;
        }
        break;
      case WM_CAPTURECHANGED:
        surface.pressed = false;
        break;
      case WM_ACTIVATE:
        if (surface.kind == Surface::Kind::Form && LOWORD(wParam) != WA_INACTIVE) {
          PostMessageW(hwnd, kActivated, 0, 0);
        }
        break;
      case kActivated:
        toolkit_.deliver([this] { events_.activate(); });
        return 0;
      case kFlush:
        if (const Adapter* control = byHandle(reinterpret_cast<HWND>(lParam))) control->flush();
        return 0;
      case kFirstPaint: {
        wchar_t flag[4] = {};
        if (GetEnvironmentVariableW(L"ORBELIND_EXIT_AFTER_FIRST_PAINT", flag, 4) == 1 &&
            flag[0] == L'1') {
          toolkit_.deliver([] { ui::endProgram(0); });
        }
        return 0;
      }
      case WM_CLOSE:
        // The close box runs no handler: it ends the program.
        toolkit_.deliver([] { ui::endProgram(0); });
        return 0;
      default:
        break;
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    toolkit_.deliver([failure] { std::rethrow_exception(failure); });
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------

Win32Toolkit::Win32Toolkit(const Text& text, std::string programTitle)
    : state_(std::make_unique<State>(State{text, std::move(programTitle), {}, {}, {}})) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES;
  if (InitCommonControlsEx(&controls) == FALSE) {
    throw Error("the common controls of Windows cannot be used");
  }
}

Win32Toolkit::~Win32Toolkit() = default;

std::unique_ptr<ui::Window> Win32Toolkit::createWindow(const ui::FormSpec& form,
                                                       ui::FormEvents& events) {
  return std::make_unique<detail::FormWindow>(*this, state_->text, form, events);
}

namespace {

// The windows of this thread that belong to `toolkit`, or that are message boxes.
struct ThreadWindows {
  std::vector<HWND> forms;
  std::vector<HWND> boxes;
};

ThreadWindows threadWindows(const Win32Toolkit& toolkit) {
  ThreadWindows found;
  struct Search {
    const Win32Toolkit* toolkit;
    ThreadWindows* found;
  } search{&toolkit, &found};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM parameter) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(parameter);
        wchar_t name[32] = {};
        GetClassNameW(hwnd, name, 32);
        if (std::wstring_view(name) == detail::kFormClass) {
          const auto* surface =
              reinterpret_cast<const detail::Surface*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
          if (surface != nullptr && &surface->owner.toolkit() == s.toolkit) {
            s.found->forms.push_back(hwnd);
          }
        } else if (std::wstring_view(name) == kDialogClass) {
          s.found->boxes.push_back(hwnd);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return found;
}

// Where Windows called into us, or a box waited: the thread's loops look again at once.
void wake() {
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

void refreshPointer() {
  POINT at{};
  if (GetCursorPos(&at) == 0) return;
  const HWND under = WindowFromPoint(at);
  if (under == nullptr || GetWindowThreadProcessId(under, nullptr) != GetCurrentThreadId()) {
    return;
  }
  const auto hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
  SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
               MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
}

}  // namespace

void Win32Toolkit::setScreenPointer(ui::Pointer pointer) {
  state_->pointer = pointer;
  if (pointer != ui::Pointer::Default) {
    SetCursor(detail::cursorFor(pointer));
  } else {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
  // What lies under the pointer decides at once, as it will on the next move.
  refreshPointer();
}

ui::Pointer Win32Toolkit::screenPointer() const {
  return state_->pointer;
}

namespace {

void showBox(std::string_view prompt, UINT icon, std::string_view title) {
  // Task-modal: every window of the program waits with the box.
  MessageBoxW(nullptr, widen(prompt).c_str(), widen(title).c_str(),
              MB_OK | icon | MB_TASKMODAL | MB_SETFOREGROUND);
}

}  // namespace

void Win32Toolkit::messageBox(std::string_view prompt, ui::MessageIcon icon,
                              std::string_view title) {
  if (state_->ended) throw ui::ProgramEnd(*state_->ended);
  showBox(prompt, icon == ui::MessageIcon::Critical ? MB_ICONERROR : MB_ICONINFORMATION, title);
  // The program may have ended while the box waited; the caller must not go on then.
  if (state_->ended) throw ui::ProgramEnd(*state_->ended);
}

int Win32Toolkit::run(const std::function<void()>& entry) {
  deliver(entry);
  while (!state_->ended) {
    MSG message{};
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // Someone asked the thread to quit: the program ends as by its close box.
      deliver([] { ui::endProgram(0); });
      break;
    }
    if (got < 0) {
      deliver([] { throw Error("the message loop of Windows failed"); });
      break;
    }
    const HWND root = message.hwnd == nullptr ? nullptr : GetAncestor(message.hwnd, GA_ROOT);
    wchar_t name[32] = {};
    if (root != nullptr) GetClassNameW(root, name, 32);
    // The dialog manager gives the window its keyboard: access keys, Tab between controls.
    if (std::wstring_view(name) == detail::kFormClass && IsDialogMessageW(root, &message) != 0) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return state_->ended.value_or(0);
}

void Win32Toolkit::deliver(const std::function<void()>& handler) {
  if (state_->ended) return;
  const std::optional<std::string> failure =
      ui::dispatch(handler, [this](int status) { finish(status); });
  if (!failure) return;
  // No event may reach the window code while the user reads the failure.
  state_->ended = ui::kExitUnexpectedFailure;
  setScreenPointer(ui::Pointer::Default);
  try {
    showBox(*failure, MB_ICONERROR, state_->programTitle);
  } catch (...) {
    // The text could not even be converted: the status still tells.
  }
  finish(ui::kExitUnexpectedFailure);
}

std::optional<int> Win32Toolkit::exitStatus() const {
  return state_->ended;
}

void Win32Toolkit::finish(int status) {
  if (!state_->ended) state_->ended = status;
  setScreenPointer(ui::Pointer::Default);
  const ThreadWindows open = threadWindows(*this);
  for (const HWND box : open.boxes)
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  for (const HWND form : open.forms)
    ShowWindow(form, SW_HIDE);
  wake();
}

}  // namespace orbelind::platform::win32
