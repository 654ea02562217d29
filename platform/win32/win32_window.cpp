// The window of the Win32 toolkit built from a form: its controls placed where the form's
// layout puts them, its window procedure, its keyboard and focus.
#include "platform/win32/win32_window.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/win32/system_function.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_controls.h"
#include "platform/win32/win32_toolkit.h"

namespace orbelind::platform::win32::detail {
namespace {

using ui::ControlKind;
using ui::ControlSpec;
using ui::FormSpec;

// Posted to a form's window when it became the active window: the window code hears of it
// from the message loop, never from inside the toolkit call that activated the window.
constexpr UINT kActivated = WM_APP + 1;
// Posted once the form's window painted for the first time (start-up measurements).
constexpr UINT kFirstPaint = WM_APP + 2;
constexpr wchar_t kPageClass[] = L"OrbelindPage";
constexpr wchar_t kPictureClass[] = L"OrbelindPicture";

RECT toRect(const ui::Rect& rect) {
  return {rect.left, rect.top, rect.left + rect.width, rect.top + rect.height};
}

}  // namespace

void sizeTabs(HWND tabs, const ui::PlacedTabs& strip) {
  if (strip.stripHeight <= 0) return;
  // The body's edge lies on the strip's last row, as the pages begin below it: the tab control
  // draws it below its tabs, which it lowers by a few pixels of its own.
  SendMessageW(tabs, TCM_SETITEMSIZE, 0, MAKELPARAM(strip.tabWidth, strip.stripHeight));
  RECT first{};
  SendMessageW(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  const int lowered = std::max<int>(0, first.bottom - strip.stripHeight);
  SendMessageW(tabs, TCM_SETITEMSIZE, 0,
               MAKELPARAM(strip.tabWidth, std::max(1, strip.stripHeight - 1 - lowered)));
}

namespace {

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
  const auto forWindow = systemFunction<DpiForWindow>(L"user32.dll", "GetDpiForWindow");
  if (forWindow != nullptr) {
    if (const UINT dpi = forWindow(hwnd); dpi > 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

void adjustForDpi(RECT& frame, DWORD style, DWORD exStyle, int dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  const auto adjust = systemFunction<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (adjust == nullptr || adjust(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi)) == 0) {
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  }
}

namespace {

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

bool held(int key) {
  return (GetKeyState(key) & 0x8000) != 0;
}

}  // namespace

// --- Every control ---------------------------------------------------------------------------

void Adapter::setFlag(bool visible) {
  shown_ = visible;
  if (handle_ != nullptr) {
    ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
  } else if (container_ != nullptr && container_->hwnd != nullptr) {
    InvalidateRect(container_->hwnd, &rect_, TRUE);
  }
}

void Adapter::place(const RECT& rect) {
  if (container_ != nullptr && container_->hwnd != nullptr && handle_ == nullptr) {
    InvalidateRect(container_->hwnd, &rect_, TRUE);
    InvalidateRect(container_->hwnd, &rect, TRUE);
  }
  rect_ = rect;
  if (handle_ != nullptr) {
    SetWindowPos(handle_, nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Adapter::invalidate() const {
  if (handle_ != nullptr) {
    InvalidateRect(handle_, nullptr, TRUE);
  } else if (container_ != nullptr && container_->hwnd != nullptr) {
    InvalidateRect(container_->hwnd, &rect_, TRUE);
  }
}

// --- The window ------------------------------------------------------------------------------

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
  keepFocus();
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
  result.shown = shownNow(name);
  return result;
}

bool FormWindow::shownNow(std::string_view name) const {
  const auto found = controls_.find(name);
  if (found == controls_.end()) return false;
  const Adapter& control = *found->second;
  if (control.handle() != nullptr) return IsWindowVisible(control.handle()) != 0;
  return control.flag() && control.container() != nullptr &&
         IsWindowVisible(control.container()->hwnd) != 0;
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
  const DWORD exStyle = 0;
  top_ = CreateWindowExW(exStyle, kFormClass, widen(form_.caption).c_str(), style, CW_USEDEFAULT,
                         CW_USEDEFAULT, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                         surface_.get());
  if (top_ == nullptr) {
    throw Error("cannot create the window " + form_.name + " (error " +
                std::to_string(GetLastError()) + ")");
  }
  // The client area in twips, through the resolution of the window's own screen.
  dpi_ = toolkit_.layoutDpi().value_or(windowDpi(top_));
  layout_ = ui::layOut(form_, dpi_);
  keyboard_ = std::make_unique<ui::Keyboard>(layout_);
  RECT frame{0, 0, layout_.clientWidth, layout_.clientHeight};
  adjustForDpi(frame, style, exStyle, dpi_);
  SetWindowPos(top_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame Windows draws may be of another resolution than the one asked for: the client
  // area is what must come out right.
  RECT client{};
  GetClientRect(top_, &client);
  if (client.right != layout_.clientWidth || client.bottom != layout_.clientHeight) {
    SetWindowPos(top_, nullptr, 0, 0, frame.right - frame.left + layout_.clientWidth - client.right,
                 frame.bottom - frame.top + layout_.clientHeight - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetPropW(top_, kFormProperty, this);
  if (form_.icon) {
    smallIcon_ = makeIcon(*form_.icon);
    bigIcon_ = makeIcon(*form_.icon, 2);
    SendMessageW(top_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    SendMessageW(top_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  }
  for (const ControlSpec& described : form_.controls) {
    std::unique_ptr<Adapter> made = make(described, text);
    order_.push_back(made.get());
    controls_.emplace(described.name, std::move(made));
  }
  accessibility_ = std::make_unique<Accessibility>(*this);
}

Surface& FormWindow::containerFor(const ControlSpec& described) {
  if (described.container.empty()) return *surface_;
  // The layout checked that the tab control and its page come before.
  auto& tabs = dynamic_cast<TabAdapter&>(*controls_.at(described.container));
  return *tabs.pages.at(static_cast<std::size_t>(described.page));
}

std::unique_ptr<Adapter> FormWindow::make(const ControlSpec& described, const Text& text) {
  if (described.kind == ControlKind::ImageList) {
    return std::make_unique<ImageListAdapter>(described, dpi_);
  }
  const ui::PlacedControl& placed = *layout_.find(described.name);
  const RECT rect = toRect(placed.local);
  Surface& container = containerFor(described);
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
  // The window hears of the keys pressed on a control that takes the focus first.
  auto keys = [this](HWND handle) {
    SetWindowSubclass(handle, controlProc, 0, reinterpret_cast<DWORD_PTR>(this));
  };
  switch (described.kind) {
    case ControlKind::TabControl: {
      const HWND handle = child(0, WC_TABCONTROLW, WS_TABSTOP | TCS_FIXEDWIDTH);
      keys(handle);
      auto tabs = std::make_unique<TabAdapter>(described, handle, &container, rect);
      const ui::PlacedTabs& strip = *layout_.findTabs(described.name);
      for (std::size_t i = 0; i < described.pages.size(); ++i) {
        std::wstring caption = widen(described.pages[i]);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = caption.data();
        SendMessageW(handle, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
      }
      sizeTabs(handle, strip);
      // The pages cover the tab control's body, from the foot of its strip.
      const ui::Rect& body = strip.pages;
      for (std::size_t i = 0; i < described.pages.size(); ++i) {
        auto page = std::make_unique<Surface>(*this, Surface::Kind::Page);
        const HWND made = CreateWindowExW(
            0, kPageClass, L"",
            WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (i == 0 ? WS_VISIBLE : 0U),
            rect.left + body.left, rect.top + body.top, body.width, body.height, container.hwnd,
            nullptr, instance, page.get());
        if (made == nullptr) throw Error("cannot create the pages of " + described.name);
        SetWindowPos(made, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        tabs->pages.push_back(std::move(page));
      }
      return tabs;
    }
    case ControlKind::CommandButton: {
      const HWND handle = child(0, L"BUTTON", WS_TABSTOP | BS_OWNERDRAW);
      keys(handle);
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
      const auto own = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(handle, GWLP_WNDPROC));
      keys(handle);
      return std::make_unique<ListBoxAdapter>(described, handle, &container, rect, text, own);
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
      keys(handle);
      return std::make_unique<TreeViewAdapter>(described, handle, &container, rect, images);
    }
    case ControlKind::ImageList:
      break;
  }
  throw Error("the control " + described.name + " is of an unknown kind");
}

LRESULT CALLBACK FormWindow::controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR /*id*/, DWORD_PTR data) {
  auto& form = *reinterpret_cast<FormWindow*>(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, controlProc, 0);
    return DefSubclassProc(hwnd, message, wParam, lParam);
  }
  if (message == WM_GETOBJECT && form.accessibility_) {
    if (const auto answered = form.accessibility_->answer(hwnd, wParam, lParam)) return *answered;
  }
  // Nothing that goes wrong in here may unwind into Windows' own frames.
  try {
    if (form.key(message, wParam)) return 0;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    form.deliver([failure] { std::rethrow_exception(failure); });
    return 0;
  }
  const Adapter* control = form.byHandle(hwnd);
  const ControlKind kind = control == nullptr ? ControlKind::Label : control->description().kind;
  const bool isTree = kind == ControlKind::TreeView;
  // Asked only for these two: the questions themselves come through here.
  const bool noneSelected =
      (message == WM_KEYDOWN || message == WM_SETFOCUS) &&
      ((isTree && TreeView_GetSelection(hwnd) == nullptr) ||
       (kind == ControlKind::ListBox && SendMessageW(hwnd, LB_GETCURSEL, 0, 0) == LB_ERR &&
        SendMessageW(hwnd, LB_GETCOUNT, 0, 0) > 0));
  if (noneSelected && message == WM_KEYDOWN &&
      (wParam == VK_DOWN || wParam == VK_UP || wParam == VK_HOME || wParam == VK_END ||
       wParam == VK_NEXT || wParam == VK_PRIOR)) {
    // Nothing is selected yet: a move of the keyboard's starts at the first row.
    if (isTree) {
      TreeView_SelectItem(hwnd, TreeView_GetRoot(hwnd));
    } else {
      SendMessageW(hwnd, LB_SETCURSEL, 0, 0);
    }
    return 0;
  }
  const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
  if (noneSelected && message == WM_SETFOCUS) {
    // A tree selects its first node when it takes the focus: the double-click and the keys
    // would then toggle a node the user never picked.
    TreeView_SelectItem(hwnd, nullptr);
  }
  if (message == WM_LBUTTONDBLCLK) {
    // Every double-click on the tree, below its last node too: the handler acts on the
    // selected node. Some comctl32 report one only over a node.
    if (const Adapter* tree = form.byHandle(hwnd);
        tree != nullptr && tree->description().kind == ControlKind::TreeView &&
        tree->description().reportsDoubleClick) {
      const std::string name = tree->description().name;
      form.deliver([&form, name] { form.events_.doubleClick(name); });
    }
  }
  return result;
}

// --- Keyboard and focus ----------------------------------------------------------------------

std::string FormWindow::focusedControl() const {
  const Adapter* control = byHandle(GetFocus());
  return control == nullptr ? std::string() : control->description().name;
}

ui::Available FormWindow::available() const {
  return [this](std::string_view name) {
    const auto found = controls_.find(name);
    if (found == controls_.end() || found->second->handle() == nullptr) return false;
    const HWND handle = found->second->handle();
    return IsWindowVisible(handle) != 0 && IsWindowEnabled(handle) != 0;
  };
}

void FormWindow::focus(std::string_view name) {
  const auto found = controls_.find(name);
  if (found == controls_.end() || found->second->handle() == nullptr) return;
  SetFocus(found->second->handle());
}

void FormWindow::focusPage() {
  for (const Adapter* control : order_) {
    if (control->description().kind != ControlKind::TabControl) continue;
    const auto* tabs = static_cast<const TabAdapter*>(control);
    const std::string target =
        keyboard_->first(control->description().name, tabs->currentPage(), available());
    if (!target.empty()) focus(target);
    return;
  }
  const std::string target = keyboard_->next({}, false, available());
  if (!target.empty()) focus(target);
}

void FormWindow::keepFocus() {
  if (toolkit_.exitStatus() || IsWindowVisible(top_) == 0) return;
  if (GetActiveWindow() != top_) {
    // The focus comes back with the activation.
    if (lastFocus_ != nullptr && IsWindowVisible(lastFocus_) == 0) lastFocus_ = nullptr;
    return;
  }
  const std::string now = focusedControl();
  if (!now.empty() && available()(now)) return;
  focusPage();
}

void FormWindow::showFocusCues() {
  SendMessageW(top_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL | UISF_HIDEFOCUS), 0);
}

void FormWindow::deliver(const std::function<void()>& handler) {
  toolkit_.deliver(handler);
  keepFocus();
}

bool FormWindow::key(UINT message, WPARAM wParam) {
  if (message == WM_CHAR || message == WM_SYSCHAR) {
    if (swallowedChar_ != 0 && wParam == swallowedChar_) {
      swallowedChar_ = 0;
      return true;
    }
    swallowedChar_ = 0;
  }
  if (message == WM_SYSCHAR) {
    showFocusCues();
    const wchar_t typed[2] = {static_cast<wchar_t>(wParam), L'\0'};
    const ui::KeyAction action = keyboard_->accessKey(narrow(typed), [this](std::string_view name) {
      const auto found = controls_.find(name);
      return found != controls_.end() && shownNow(name) &&
             (found->second->handle() == nullptr || IsWindowEnabled(found->second->handle()) != 0);
    });
    if (action.kind == ui::KeyAction::Kind::Click) {
      // As the mouse does it: the button takes the focus, then reports its click.
      const HWND button = controls_.find(action.control)->second->handle();
      SetFocus(button);
      onCommand(button, BN_CLICKED);
      return true;
    }
    if (action.kind == ui::KeyAction::Kind::Focus) {
      focus(action.control);
      return true;
    }
    return false;
  }
  if (message == WM_SYSKEYDOWN && wParam == VK_MENU) {
    showFocusCues();
    return false;
  }
  if (message != WM_KEYDOWN || held(VK_MENU)) return false;
  if (wParam == VK_TAB && !held(VK_CONTROL)) {
    showFocusCues();
    const std::string target = keyboard_->next(focusedControl(), held(VK_SHIFT), available());
    if (!target.empty()) focus(target);
    swallowedChar_ = L'\t';
    return true;
  }
  if ((wParam != VK_RETURN && wParam != VK_SPACE) || held(VK_CONTROL)) return false;
  const std::string focused = focusedControl();
  const ui::KeyAction action =
      keyboard_->keyOn(focused, wParam == VK_RETURN ? ui::Key::Enter : ui::Key::Space);
  if (action.kind == ui::KeyAction::Kind::None) return false;
  swallowedChar_ = wParam == VK_RETURN ? L'\r' : L' ';
  const HWND from = controls_.find(action.control)->second->handle();
  if (action.kind == ui::KeyAction::Kind::Click) {
    onCommand(from, BN_CLICKED);
  } else if (action.kind == ui::KeyAction::Kind::DoubleClick) {
    const std::string name = action.control;
    deliver([this, name] { events_.doubleClick(name); });
  }
  return true;
}

// --- Events ----------------------------------------------------------------------------------

Adapter* FormWindow::byHandle(HWND handle) const {
  if (handle == nullptr) return nullptr;
  for (Adapter* control : order_) {
    if (control->handle() == handle) return control;
  }
  return nullptr;
}

HCURSOR FormWindow::cursorOver(HWND handle) const {
  const ui::Pointer screen = toolkit_.screenPointer();
  if (screen != ui::Pointer::Default) return cursorFor(screen);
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
  paintBackdrop(dc, client);
  if (surface.kind == Surface::Kind::Page) paintPageEdge(dc, client);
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
    deliver([this, name] { events_.click(name); });
  } else if (description.kind == ControlKind::ListBox && code == LBN_DBLCLK &&
             description.reportsDoubleClick) {
    deliver([this, name] { events_.doubleClick(name); });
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
    if (description.reportsClick) deliver([this, name] { events_.click(name); });
    // Never left on a control of the page just hidden.
    if (!toolkit_.exitStatus()) focusPage();
  }
}

LRESULT FormWindow::handle(Surface& surface, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = surface.hwnd;
  // Nothing that goes wrong in here may unwind into Windows' own frames.
  try {
    if (key(message, wParam)) return 0;
    switch (message) {
      case WM_GETOBJECT:
        if (accessibility_ && surface.kind != Surface::Kind::Picture) {
          if (const auto answered = accessibility_->answer(hwnd, wParam, lParam)) return *answered;
        }
        break;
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
      case WM_DPICHANGED:
        if (surface.kind == Surface::Kind::Form) {
          rescale(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
          return 0;
        }
        break;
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
            deliver([this, name] { events_.click(name); });
          }
          return 0;
        }
        break;
      case WM_CAPTURECHANGED:
        surface.pressed = false;
        break;
      case WM_ACTIVATE:
        if (surface.kind != Surface::Kind::Form) break;
        if (LOWORD(wParam) == WA_INACTIVE) {
          const HWND focused = GetFocus();
          lastFocus_ = byHandle(focused) != nullptr ? focused : nullptr;
          break;
        }
        PostMessageW(hwnd, kActivated, 0, 0);
        // The focus goes back where the user left it, or onto the page shown; never onto the
        // window itself, where no key does anything.
        if (lastFocus_ != nullptr && byHandle(lastFocus_) != nullptr &&
            available()(byHandle(lastFocus_)->description().name)) {
          SetFocus(lastFocus_);
        } else if (IsWindowVisible(top_) != 0) {
          focusPage();
        }
        return 0;
      case kActivated:
        deliver([this] { events_.activate(); });
        return 0;
      case kFlush:
        if (const Adapter* control = byHandle(reinterpret_cast<HWND>(lParam))) control->flush();
        return 0;
      case kFirstPaint: {
        wchar_t flag[4] = {};
        if (GetEnvironmentVariableW(L"ORBELIND_EXIT_AFTER_FIRST_PAINT", flag, 4) == 1 &&
            flag[0] == L'1') {
          deliver([] { ui::endProgram(0); });
        }
        return 0;
      }
      case WM_CLOSE:
        // The close box runs no handler: it ends the program.
        deliver([] { ui::endProgram(0); });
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

}  // namespace orbelind::platform::win32::detail
