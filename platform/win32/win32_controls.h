#pragma once

// Inside the Win32 toolkit: the controls of a window built from a form, each behind the
// contract the window code sees. Buttons, labels, pictures and shapes in win32_buttons.cpp;
// list boxes, trees and image lists in win32_lists.cpp; what they draw with in
// win32_drawing.cpp.
#include <windows.h>
// Needs the types of <windows.h>.
#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/form.h"
#include "platform/layout.h"
#include "platform/list_items.h"
#include "platform/picture_scale.h"
#include "platform/text.h"
#include "platform/toolkit.h"
#include "platform/win32/text_widths.h"

namespace orbelind::platform::win32::detail {

class FormWindow;
class Adapter;

// Posted to a control's container when a batch of changes waits to be shown (lParam: the
// control): nodes for a tree, a list box's items to repaint.
inline constexpr UINT kFlush = WM_APP + 3;

// --- Drawing (win32_drawing.cpp) -------------------------------------------------------------

[[nodiscard]] COLORREF colour(const ui::Rgb& rgb);
[[nodiscard]] HCURSOR cursorFor(ui::Pointer pointer);
// An icon of the picture, each pixel drawn `scale` times in both directions.
[[nodiscard]] HICON makeIcon(const ui::Picture& picture, int scale = 1);

class Icon {
 public:
  Icon() = default;
  explicit Icon(const ui::Picture& picture);
  ~Icon() { reset(); }
  Icon(const Icon&) = delete;
  Icon& operator=(const Icon&) = delete;
  Icon& operator=(Icon&& other) noexcept;
  void draw(HDC dc, int x, int y) const;
  [[nodiscard]] HICON handle() const { return handle_; }

 private:
  void reset();
  HICON handle_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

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
};

// What lies behind the controls of a surface: the form's colour, the system's face colour, on
// the window and on its pages alike.
void paintBackdrop(HDC dc, const RECT& rect);
// A page lies over its tab control's body: it draws the body's edge where it covers it.
void paintPageEdge(HDC dc, const RECT& client);

// --- Every control ---------------------------------------------------------------------------

class Adapter {
 public:
  Adapter(const ui::ControlSpec& description, HWND handle, Surface* container, RECT rect)
      : description_(description),
        handle_(handle),
        container_(container),
        rect_(rect),
        shown_(description.visible) {}
  virtual ~Adapter() = default;
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  [[nodiscard]] const ui::ControlSpec& description() const { return description_; }
  [[nodiscard]] HWND handle() const { return handle_; }
  [[nodiscard]] Surface* container() const { return container_; }
  [[nodiscard]] const RECT& rect() const { return rect_; }
  [[nodiscard]] bool flag() const { return shown_; }
  void setFlag(bool visible);
  // Moves the control to `rect`, in its container's client coordinates.
  void place(const RECT& rect);
  [[nodiscard]] virtual std::string captionText() const { return {}; }
  // Shows the changes made since the last batch ended.
  virtual void flush() const {}
  // Controls without a window of their own.
  virtual void draw(HDC /*dc*/, HFONT /*font*/, bool /*hideAccessKeys*/) const {}

 protected:
  void invalidate() const;

 private:
  const ui::ControlSpec& description_;
  HWND handle_;
  Surface* container_;
  RECT rect_;
  bool shown_;
};

template <typename Contract>
class Control : public Adapter, public Contract {
 public:
  using Adapter::Adapter;
  [[nodiscard]] bool visible() const override { return flag(); }
  void setVisible(bool visible) override { setFlag(visible); }
};

// --- Buttons, labels, pictures, shapes (win32_buttons.cpp) ------------------------------------

class LabelAdapter final : public Control<ui::Label> {
 public:
  LabelAdapter(const ui::ControlSpec& description, Surface* container, RECT rect)
      : Control(description, nullptr, container, rect), caption_(description.caption) {}
  [[nodiscard]] std::string caption() const override { return caption_; }
  void setCaption(std::string_view caption) override;
  [[nodiscard]] std::string captionText() const override { return caption_; }
  void draw(HDC dc, HFONT font, bool hideAccessKeys) const override;

 private:
  std::string caption_;
};

// Every command button is drawn by the toolkit, so that its caption keeps to one line where
// its width allows, as on the other toolkit; a graphical one in its background colour.
class ButtonAdapter final : public Control<ui::CommandButton> {
 public:
  ButtonAdapter(const ui::ControlSpec& description, HWND handle, Surface* container, RECT rect);
  [[nodiscard]] std::string caption() const override { return caption_; }
  void setCaption(std::string_view caption) override;
  [[nodiscard]] std::string captionText() const override { return caption_; }
  void drawItem(const DRAWITEMSTRUCT& item, HFONT font) const;

 private:
  std::string caption_;
};

template <typename Contract>
class PictureAdapter final : public Control<Contract> {
 public:
  PictureAdapter(const ui::ControlSpec& description, HWND handle, Surface* container, RECT rect,
                 int dpi)
      : Control<Contract>(description, handle, container, rect), dpi_(dpi) {
    if (description.picture) setPicture(*description.picture);
  }
  // Drawn at the window's resolution, from the picture's own pixels.
  void setPicture(const ui::Picture& picture) override {
    source_ = picture;
    icon_ = Icon(ui::pictureAtDpi(picture, dpi_));
    this->invalidate();
  }
  // Drawn again at another resolution.
  void rescale(int dpi) {
    dpi_ = dpi;
    if (source_) setPicture(*source_);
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
  std::optional<ui::Picture> source_;
  Icon icon_;
};

class ShapeAdapter final : public Control<ui::Shape> {
 public:
  ShapeAdapter(const ui::ControlSpec& description, Surface* container, RECT rect)
      : Control(description, nullptr, container, rect) {}
  void draw(HDC dc, HFONT font, bool hideAccessKeys) const override;
};

// --- Lists and trees (win32_lists.cpp) --------------------------------------------------------

class ImageListAdapter final : public Adapter, public ui::ImageList {
 public:
  ImageListAdapter(const ui::ControlSpec& description, int dpi);
  ~ImageListAdapter() override;
  ImageListAdapter(const ImageListAdapter&) = delete;
  ImageListAdapter& operator=(const ImageListAdapter&) = delete;
  [[nodiscard]] std::int32_t count() const override {
    return static_cast<std::int32_t>(pictures_.size());
  }
  [[nodiscard]] const ui::Picture& picture(std::int32_t index) const override;
  // The list as comctl32 draws it, made on first use; every picture at the size of the first.
  [[nodiscard]] HIMAGELIST handle();
  // The list at another resolution, made on next use; the caller destroys the one it had once
  // no tree draws with it any more.
  [[nodiscard]] HIMAGELIST rescale(int dpi) {
    dpi_ = dpi;
    return std::exchange(list_, nullptr);
  }

 private:
  int dpi_;
  std::vector<ui::Picture> pictures_;
  HIMAGELIST list_ = nullptr;
};

class ListBoxAdapter final : public Control<ui::ListBox> {
 public:
  // `own` is the list box's window procedure, before any subclass.
  ListBoxAdapter(const ui::ControlSpec& description, HWND handle, Surface* container, RECT rect,
                 const Text& text, WNDPROC own)
      : Control(description, handle, container, rect),
        items_(text, description.sorted),
        own_(own) {}
  void addItem(std::string_view text) override;
  void clear() override;
  // The list box repaints once, after the handler that changed it: a shown list box repaints
  // on every item otherwise (11 s for 2 000 items under Wine).
  void flush() const override;
  [[nodiscard]] std::int32_t count() const override {
    return static_cast<std::int32_t>(items_.size());
  }
  [[nodiscard]] std::string item(std::int32_t index) const override;
  [[nodiscard]] std::int32_t currentIndex() const override;
  [[nodiscard]] std::int32_t findExact(std::string_view text) const override;
  // Its font changed: the widest item is measured again.
  void remeasure();

 private:
  void beginBatch();
  // Asked of the list box's own procedure, as an insert is (see addItem).
  [[nodiscard]] HFONT font() const {
    return reinterpret_cast<HFONT>(CallWindowProcW(own_, handle(), WM_GETFONT, 0, 0));
  }
  // The list scrolls sideways as far as its widest item reaches, with a character's room.
  void makeRoomFor(int width);

  ListItems items_;
  mutable bool batching_ = false;
  TextWidths widths_;
  int widest_ = 0;
  WNDPROC own_;
};

class TreeViewAdapter final : public Control<ui::TreeView> {
 public:
  TreeViewAdapter(const ui::ControlSpec& description, HWND handle, Surface* container, RECT rect,
                  ImageListAdapter* images);
  void addNode(std::string_view text, std::int32_t image) override;
  // Gives the control the nodes added since it last got some. Text and picture come from here
  // when the tree draws a node (TVN_GETDISPINFO): a change of mark is no more than a repaint,
  // and the tree measures only what it shows.
  void flush() const override;
  void setVisible(bool visible) override {
    flush();
    setFlag(visible);
  }
  // What the tree asks of a node it draws.
  void describe(NMTVDISPINFOW& asked) const;
  [[nodiscard]] std::int32_t nodeCount() const override {
    return static_cast<std::int32_t>(nodes_.size());
  }
  [[nodiscard]] std::string nodeText(std::int32_t index) const override { return node(index).text; }
  [[nodiscard]] std::int32_t nodeImage(std::int32_t index) const override {
    return node(index).image;
  }
  void setNodeImage(std::int32_t index, std::int32_t image) override;
  [[nodiscard]] std::int32_t selectedNode() const override;

 private:
  struct Node {
    HTREEITEM handle;
    std::string text;
    std::wstring shown;
    std::int32_t image;
  };
  void check(std::int32_t image) const;
  static int imageIndex(std::int32_t image) { return image == 0 ? I_IMAGENONE : image - 1; }
  [[nodiscard]] const Node& node(std::int32_t index) const;
  Node& node(std::int32_t index) { return const_cast<Node&>(std::as_const(*this).node(index)); }

  std::int32_t images_;
  // Filled in by flush(), which reading the selection may call.
  mutable std::vector<Node> nodes_;
  mutable std::unordered_map<HTREEITEM, std::int32_t> indexes_;
  mutable std::size_t inserted_ = 0;
  mutable bool flushPosted_ = false;
};

// --- The tab control (win32_window.cpp) -------------------------------------------------------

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
};

// The size of the strip's tabs, as the layout has them.
void sizeTabs(HWND tabs, const ui::PlacedTabs& strip);
// The frame around a client area, at that resolution.
void adjustForDpi(RECT& frame, DWORD style, DWORD exStyle, int dpi);

}  // namespace orbelind::platform::win32::detail
