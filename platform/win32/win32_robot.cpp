#include <windows.h>
// Needs the types of <windows.h>.
#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/robot.h"
#include "platform/win32/screen_picture.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_toolkit.h"
#include "platform/win32/win32_window.h"
#include "platform/win32/window_text.h"

namespace orbelind::platform::ui {
namespace {

using win32::classOf;
using win32::narrow;
using win32::textOf;
using win32::widen;
using win32::detail::FormWindow;

// Delivers what is pending, paints included, as the event loop would between two actions.
void pump() {
  MSG message{};
  for (int i = 0; i < 100000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0; ++i) {
    if (message.message == WM_QUIT) {
      // Not ours to take: the loop that asked for it sees it again.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    win32::detail::dispatch(message);
  }
}

LPARAM point(POINT at) {
  return MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y));
}

// Mouse messages in the order a mouse gives them, queued for the control as input is.
void press(HWND hwnd, POINT at, bool twice) {
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, point(at));
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, point(at));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, point(at));
  if (twice) {
    PostMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, point(at));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, point(at));
  }
  pump();
}

POINT centre(const RECT& rect) {
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A window that runs actions from the thread's message loop: timers for `after` and for
// answering message boxes.
class Messenger {
 public:
  Messenger() {
    static constexpr wchar_t kClass[] = L"OrbelindRobot";
    WNDCLASSEXW described{};
    described.cbSize = sizeof described;
    described.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      auto* self = reinterpret_cast<Messenger*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (message == WM_TIMER && self != nullptr) {
        self->fire(static_cast<UINT_PTR>(wParam));
        return 0;
      }
      return DefWindowProcW(hwnd, message, wParam, lParam);
    };
    described.hInstance = GetModuleHandleW(nullptr);
    described.lpszClassName = kClass;
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(described.hInstance, kClass, &existing) == 0) RegisterClassExW(&described);
    hwnd_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            described.hInstance, nullptr);
    if (hwnd_ == nullptr) throw Error("the robot cannot make its message window");
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Messenger() { DestroyWindow(hwnd_); }
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  // Runs `action` every `milliseconds`, or once; returns the timer's id.
  UINT_PTR every(UINT milliseconds, std::function<bool()> action) {
    const UINT_PTR id = nextId_++;
    actions_.emplace_back(id, std::move(action));
    SetTimer(hwnd_, id, milliseconds, nullptr);
    return id;
  }
  void stop(UINT_PTR id) {
    KillTimer(hwnd_, id);
    std::erase_if(actions_, [id](const auto& entry) { return entry.first == id; });
  }

 private:
  void fire(UINT_PTR id) {
    for (auto& [key, action] : actions_) {
      if (key != id) continue;
      // The action may run a message loop of its own (a message box): copied first.
      const std::function<bool()> run = action;
      if (!run()) stop(id);
      return;
    }
  }

  HWND hwnd_ = nullptr;
  UINT_PTR nextId_ = 1;
  std::vector<std::pair<UINT_PTR, std::function<bool()>>> actions_;
};

// A message box of this thread as the user sees it.
std::optional<SeenBox> readBox(HWND box) {
  SeenBox seen;
  seen.title = narrow(textOf(box));
  bool critical = false;
  bool information = false;
  std::string text;
  std::tuple<std::string*, bool*, bool*> found{&text, &critical, &information};
  EnumChildWindows(
      box,
      [](HWND child, LPARAM parameter) -> BOOL {
        auto& into = *reinterpret_cast<std::tuple<std::string*, bool*, bool*>*>(parameter);
        if (classOf(child) != L"Static") return TRUE;
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
          const auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
          if (icon == LoadIconW(nullptr, IDI_ERROR)) *std::get<1>(into) = true;
          if (icon == LoadIconW(nullptr, IDI_INFORMATION)) *std::get<2>(into) = true;
        } else if (GetWindowTextLengthW(child) > 0) {
          *std::get<0>(into) = narrow(textOf(child));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  // Windows writes the lines of the prompt with CR LF.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  seen.text = text;
  seen.icon = critical ? MessageIcon::Critical : MessageIcon::Information;
  if (!critical && !information) return std::nullopt;
  return seen;
}

class Win32BoxAnswerer final : public Robot::BoxAnswerer {
 public:
  explicit Win32BoxAnswerer(Messenger& messenger) : messenger_(messenger) {
    timer_ = messenger_.every(5, [this] {
      EnumThreadWindows(
          GetCurrentThreadId(),
          [](HWND hwnd, LPARAM parameter) -> BOOL {
            auto& self = *reinterpret_cast<Win32BoxAnswerer*>(parameter);
            if (classOf(hwnd) == win32::kDialogClass && IsWindowVisible(hwnd) != 0 &&
                self.answered_.insert(hwnd).second) {
              if (auto box = readBox(hwnd)) self.seen_.push_back(std::move(*box));
              PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(this));
      return true;
    });
  }
  ~Win32BoxAnswerer() override { messenger_.stop(timer_); }
  Win32BoxAnswerer(const Win32BoxAnswerer&) = delete;
  Win32BoxAnswerer& operator=(const Win32BoxAnswerer&) = delete;
  [[nodiscard]] const std::vector<SeenBox>& seen() const override { return seen_; }

 private:
  Messenger& messenger_;
  UINT_PTR timer_ = 0;
  std::set<HWND> answered_;
  std::vector<SeenBox> seen_;
};

class Win32Robot final : public Robot {
 public:
  explicit Win32Robot(win32::Win32Toolkit* toolkit) : toolkit_(toolkit) {}

  void settle() override { pump(); }

  bool waitUntilActive(std::string_view window) override {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 5000) {
      pump();
      if (FormWindow* form = find(window)) {
        if (IsWindowVisible(form->handle()) != 0 && GetActiveWindow() == form->handle()) {
          // Its activation reaches the window code through the queue.
          pump();
          return true;
        }
      }
      Sleep(5);
    }
    return false;
  }

  bool windowShown(std::string_view window) override {
    const FormWindow* form = find(window);
    return form != nullptr && IsWindowVisible(form->handle()) != 0;
  }

  WindowLook look(std::string_view window) override {
    const FormWindow& form = formWindow(window);
    const HWND top = form.handle();
    WindowLook seen;
    seen.title = narrow(textOf(top));
    RECT client{};
    GetClientRect(top, &client);
    seen.clientWidth = client.right;
    seen.clientHeight = client.bottom;
    seen.dpi = form.dpi();
    const auto style = static_cast<DWORD>(GetWindowLongW(top, GWL_STYLE));
    seen.resizable = (style & WS_THICKFRAME) != 0;
    seen.minButton = (style & WS_MINIMIZEBOX) != 0;
    seen.maxButton = (style & WS_MAXIMIZEBOX) != 0;
    const HMENU menu = GetSystemMenu(top, FALSE);
    seen.closeButton = (style & WS_SYSMENU) != 0 && menu != nullptr &&
                       (GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) == 0;
    seen.icon = SendMessageW(top, WM_GETICON, ICON_SMALL, 0) != 0;
    RECT frame{};
    GetWindowRect(top, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(top, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const POINT mid = centre(frame);
    const POINT screen = centre(monitor.rcWork);
    seen.centred = std::abs(mid.x - screen.x) <= 1 && std::abs(mid.y - screen.y) <= 1;
    return seen;
  }

  bool shown(std::string_view window, std::string_view control) override {
    return placed(window, control).shown;
  }

  Rect place(std::string_view window, std::string_view control) override {
    const FormWindow& form = formWindow(window);
    const win32::detail::ControlPlace found = placed(window, control);
    RECT rect = found.rect;
    if (found.handle != nullptr) {
      // Where its own window is, as the user sees it.
      GetWindowRect(found.handle, &rect);
      MapWindowPoints(nullptr, form.handle(), reinterpret_cast<POINT*>(&rect), 2);
    } else {
      MapWindowPoints(found.container, form.handle(), reinterpret_cast<POINT*>(&rect), 2);
    }
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  }

  std::string drawnCaption(std::string_view window, std::string_view control) override {
    return withoutAccessKey(placed(window, control).caption);
  }

  Pointer pointerOver(std::string_view window, std::string_view control) override {
    const win32::detail::ControlPlace found = placed(window, control);
    const HWND under = found.handle != nullptr ? found.handle : found.container;
    const HCURSOR before = GetCursor();
    SetCursor(nullptr);
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    const HCURSOR shown = GetCursor();
    SetCursor(before);
    if (shown == LoadCursorW(nullptr, IDC_UPARROW)) return Pointer::UpArrow;
    if (shown == LoadCursorW(nullptr, IDC_WAIT)) return Pointer::Hourglass;
    return Pointer::Default;
  }

  Rgb pixel(std::string_view window, std::int32_t x, std::int32_t y) override {
    const HWND top = formWindow(window).handle();
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    HDC dc = GetDC(top);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(top, dc);
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
  }

  std::vector<std::string> listItems(std::string_view window, std::string_view listBox) override {
    const HWND list = handleOf(window, listBox);
    std::vector<std::string> items;
    const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1,
                        L'\0');
      text.resize(static_cast<std::size_t>(
          SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
      items.push_back(narrow(text));
    }
    return items;
  }

  SidewaysReach sidewaysReach(std::string_view window, std::string_view listBox) override {
    pump();
    const HWND list = handleOf(window, listBox);
    SidewaysReach seen;
    RECT client{};
    GetClientRect(list, &client);
    seen.view = client.right;
    seen.reach = client.right;
    SCROLLINFO bar{};
    bar.cbSize = sizeof bar;
    bar.fMask = SIF_RANGE | SIF_PAGE;
    if ((GetWindowLongW(list, GWL_STYLE) & WS_HSCROLL) != 0 &&
        GetScrollInfo(list, SB_HORZ, &bar) != 0 && bar.nMax > bar.nMin) {
      seen.reach = std::max<int>(seen.reach, bar.nMax - bar.nMin + 1);
    }
    HDC dc = GetDC(list);
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
    for (const std::string& item : listItems(window, listBox)) {
      const std::wstring text = widen(item);
      SIZE size{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      seen.widest = std::max<int>(seen.widest, size.cx);
    }
    SelectObject(dc, before);
    ReleaseDC(list, dc);
    return seen;
  }

  void changeDpi(std::string_view window, int dpi) override {
    const FormWindow& form = formWindow(window);
    const HWND top = form.handle();
    RECT frame{};
    GetWindowRect(top, &frame);
    // The system suggests the frame scaled by the ratio of the resolutions, where it was.
    const int old = form.dpi();
    RECT suggested{frame.left, frame.top, frame.left + MulDiv(frame.right - frame.left, dpi, old),
                   frame.top + MulDiv(frame.bottom - frame.top, dpi, old)};
    SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    pump();
  }

  Rect nodePictureSize(std::string_view window, std::string_view treeView) override {
    pump();
    const HWND tree = handleOf(window, treeView);
    const auto images =
        reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
    int width = 0;
    int height = 0;
    if (images != nullptr) ImageList_GetIconSize(images, &width, &height);
    return {0, 0, width, height};
  }

  std::vector<std::string> pageCaptions(std::string_view window,
                                        std::string_view tabControl) override {
    const HWND tabs = handleOf(window, tabControl);
    std::vector<std::string> captions;
    const auto count = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t text[256] = {};
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = text;
      item.cchTextMax = 256;
      SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
      captions.push_back(narrow(text));
    }
    return captions;
  }

  Pointer screenPointer() override {
    return toolkit_ == nullptr ? Pointer::Default : toolkit_->screenPointer();
  }

  void selectPage(std::string_view window, std::string_view tabControl,
                  std::int32_t page) override {
    const HWND tabs = handleOf(window, tabControl);
    RECT item{};
    if (SendMessageW(tabs, TCM_GETITEMRECT, page, reinterpret_cast<LPARAM>(&item)) == 0) {
      throw Error(std::string(tabControl) + " has no page " + std::to_string(page));
    }
    press(tabs, centre(item), false);
  }

  void click(std::string_view window, std::string_view control) override {
    const HWND target = handleOf(window, control);
    RECT client{};
    GetClientRect(target, &client);
    press(target, centre(client), false);
  }

  void doubleClickItem(std::string_view window, std::string_view listBox,
                       std::int32_t index) override {
    const HWND list = handleOf(window, listBox);
    RECT item{};
    if (index < 0 || SendMessageW(list, LB_GETCOUNT, 0, 0) <= index) {
      throw Error(std::string(listBox) + " has no item " + std::to_string(index));
    }
    // Scrolled into view first, as a user would.
    if (SendMessageW(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)) == LB_ERR ||
        item.top < 0) {
      SendMessageW(list, LB_SETTOPINDEX, index, 0);
      SendMessageW(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
    }
    RECT client{};
    GetClientRect(list, &client);
    if (item.bottom > client.bottom) {
      SendMessageW(list, LB_SETTOPINDEX, index, 0);
      SendMessageW(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
    }
    press(list, centre(item), true);
  }

  void clickNode(std::string_view window, std::string_view treeView,
                 std::string_view text) override {
    const HWND tree = handleOf(window, treeView);
    press(tree, nodeCentre(tree, treeView, text), false);
  }

  void doubleClickAt(std::string_view window, std::string_view control, std::int32_t x,
                     std::int32_t y) override {
    press(handleOf(window, control), {x, y}, true);
  }

  void doubleClickNode(std::string_view window, std::string_view treeView,
                       std::string_view text) override {
    const HWND tree = handleOf(window, treeView);
    press(tree, nodeCentre(tree, treeView, text), true);
  }

  void close(std::string_view window) override {
    PostMessageW(formWindow(window).handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    pump();
  }

  void pressKey(std::string_view window, const Keystroke& keys) override {
    const HWND top = formWindow(window).handle();
    // The user types into the window in front: bring it there if another took its place.
    if (GetActiveWindow() != top) {
      SetForegroundWindow(top);
      SetActiveWindow(top);
      pump();
    }
    HWND target = GetFocus();
    if (target == nullptr || GetAncestor(target, GA_ROOT) != top) target = top;
    UINT code = VK_TAB;
    switch (keys.key) {
      case Key::Tab:
        break;
      case Key::Enter:
        code = VK_RETURN;
        break;
      case Key::Space:
        code = VK_SPACE;
        break;
      case Key::Down:
        code = VK_DOWN;
        break;
      case Key::Up:
        code = VK_UP;
        break;
      case Key::Letter:
        code = static_cast<UINT>(static_cast<unsigned char>(keys.letter));
        break;
    }
    // The keys held, as the thread's keyboard state tells them while the messages go round.
    BYTE before[256] = {};
    GetKeyboardState(before);
    BYTE held[256] = {};
    std::copy(std::begin(before), std::end(before), std::begin(held));
    held[VK_SHIFT] = keys.shift ? 0x80 : 0;
    held[VK_MENU] = keys.alt ? 0x80 : 0;
    SetKeyboardState(held);
    const auto scan = static_cast<LPARAM>(MapVirtualKeyW(code, MAPVK_VK_TO_VSC)) << 16;
    const LPARAM context = keys.alt ? (LPARAM{1} << 29) : 0;
    const LPARAM released = (LPARAM{1} << 30) | (LPARAM{1} << 31);
    PostMessageW(target, keys.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, code, 1 | scan | context);
    PostMessageW(target, keys.alt ? WM_SYSKEYUP : WM_KEYUP, code, 1 | scan | context | released);
    pump();
    SetKeyboardState(before);
  }

  std::string focused(std::string_view window) override {
    return formWindow(window).focusedControl();
  }

  void after(std::int32_t milliseconds, std::function<void()> action) override {
    messenger_.every(static_cast<UINT>(std::max(1, milliseconds)), [action = std::move(action)] {
      action();
      return false;
    });
  }

  void savePicture(std::string_view window, const std::string& path) override {
    pump();
    win32::saveWindowPicture(formWindow(window).handle(), path);
  }

  std::unique_ptr<BoxAnswerer> answerBoxes() override {
    return std::make_unique<Win32BoxAnswerer>(messenger_);
  }

  AccessibleNode accessible(std::string_view window) override {
    pump();
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct Leave {
      bool joined;
      ~Leave() {
        if (joined) CoUninitialize();
      }
    } leave{SUCCEEDED(joined)};
    return clientOf(formWindow(window).handle(), 0);
  }

 private:
  // The window of that name, a shown one first.
  static FormWindow* find(std::string_view name) {
    struct Search {
      std::string_view name;
      FormWindow* shown = nullptr;
      FormWindow* hidden = nullptr;
    } search{name};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM parameter) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(parameter);
          auto* form = static_cast<FormWindow*>(GetPropW(hwnd, win32::detail::kFormProperty));
          if (form == nullptr || form->form().name != s.name) return TRUE;
          (IsWindowVisible(hwnd) != 0 ? s.shown : s.hidden) = form;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.shown != nullptr ? search.shown : search.hidden;
  }
  static FormWindow& formWindow(std::string_view name) {
    FormWindow* form = find(name);
    if (form == nullptr) throw Error("no window " + std::string(name) + " is there");
    return *form;
  }
  static win32::detail::ControlPlace placed(std::string_view window, std::string_view control) {
    auto found = formWindow(window).place(control);
    if (!found) {
      throw Error("the window " + std::string(window) + " has no " + std::string(control));
    }
    return *found;
  }
  static HWND handleOf(std::string_view window, std::string_view control) {
    const HWND handle = placed(window, control).handle;
    if (handle == nullptr) {
      throw Error("the control " + std::string(control) + " has no window of its own");
    }
    return handle;
  }
  static POINT nodeCentre(HWND tree, std::string_view treeView, std::string_view text) {
    const std::wstring wanted = widen(text);
    for (auto node = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
         node != nullptr; node = reinterpret_cast<HTREEITEM>(SendMessageW(
                              tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(node)))) {
      wchar_t buffer[1024] = {};
      TVITEMW item{};
      item.mask = TVIF_TEXT | TVIF_HANDLE;
      item.hItem = node;
      item.pszText = buffer;
      item.cchTextMax = 1024;
      SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      if (wanted != buffer) continue;
      SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(node));
      RECT box{};
      // The message takes the node in the rectangle it fills.
      std::memcpy(&box, &node, sizeof node);
      SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&box));
      return centre(box);
    }
    throw Error(std::string(treeView) + " has no node titled " + std::string(text));
  }

  void accessibleAction(std::string_view window, std::string_view name,
                        AccessibleRole role) override {
    pump();
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool done = act(formWindow(window).handle(), name, role, 0);
    if (SUCCEEDED(joined)) CoUninitialize();
    if (!done) throw Error("no accessible object " + std::string(name) + " can act");
    pump();
  }

  // Finds the object below a window's client object and does its default action.
  static bool act(HWND hwnd, std::string_view name, AccessibleRole role, int depth) {
    IAccessible* client = nullptr;
    if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&client))) ||
        client == nullptr) {
      return false;
    }
    bool done = false;
    const auto matches = [&](LONG id) {
      const AccessibleNode node = describe(*client, id);
      return node.name == name && node.role == role;
    };
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    if (matches(CHILDID_SELF)) done = SUCCEEDED(client->accDoDefaultAction(self));
    LONG count = 0;
    if (!done && depth < 8 && SUCCEEDED(client->get_accChildCount(&count)) && count > 0) {
      std::vector<VARIANT> children(static_cast<std::size_t>(count));
      LONG obtained = 0;
      if (SUCCEEDED(AccessibleChildren(client, 0, count, children.data(), &obtained))) {
        for (LONG i = 0; i < obtained; ++i) {
          VARIANT& child = children[static_cast<std::size_t>(i)];
          if (!done && child.vt == VT_I4 && matches(child.lVal)) {
            done = SUCCEEDED(client->accDoDefaultAction(child));
          } else if (!done && child.vt == VT_DISPATCH && child.pdispVal != nullptr) {
            IAccessible* object = nullptr;
            child.pdispVal->QueryInterface(__uuidof(IAccessible),
                                           reinterpret_cast<void**>(&object));
            HWND below = nullptr;
            if (object != nullptr) {
              WindowFromAccessibleObject(object, &below);
              object->Release();
            }
            if (below != nullptr) done = act(below, name, role, depth + 1);
          }
          VariantClear(&child);
        }
      }
    }
    client->Release();
    return done;
  }

  // A window's client object and what lies below it, as a screen reader walks them: the
  // window objects among the children stand for their own client objects.
  static AccessibleNode clientOf(HWND hwnd, int depth) {
    IAccessible* client = nullptr;
    const HRESULT got =
        AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(&client));
    if (FAILED(got) || client == nullptr) {
      throw Error("no accessible object for a window (error " + std::to_string(got) + ")");
    }
    AccessibleNode node = describe(*client, CHILDID_SELF);
    walk(*client, node, depth);
    client->Release();
    return node;
  }

  static void walk(IAccessible& parent, AccessibleNode& into, int depth) {
    if (depth > 8) return;
    LONG count = 0;
    if (FAILED(parent.get_accChildCount(&count)) || count <= 0) return;
    std::vector<VARIANT> children(static_cast<std::size_t>(count));
    LONG obtained = 0;
    if (FAILED(AccessibleChildren(&parent, 0, count, children.data(), &obtained))) return;
    for (LONG i = 0; i < obtained; ++i) {
      VARIANT& child = children[static_cast<std::size_t>(i)];
      if (child.vt == VT_I4) {
        into.children.push_back(describe(parent, child.lVal));
      } else if (child.vt == VT_DISPATCH && child.pdispVal != nullptr) {
        IAccessible* object = nullptr;
        child.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&object));
        HWND hwnd = nullptr;
        if (object != nullptr) WindowFromAccessibleObject(object, &hwnd);
        if (object != nullptr) object->Release();
        if (hwnd != nullptr) into.children.push_back(clientOf(hwnd, depth + 1));
      }
      VariantClear(&child);
    }
  }

  static AccessibleNode describe(IAccessible& object, LONG id) {
    VARIANT child{};
    child.vt = VT_I4;
    child.lVal = id;
    AccessibleNode node;
    BSTR name = nullptr;
    if (object.get_accName(child, &name) == S_OK && name != nullptr) {
      node.name = narrow(std::wstring_view(name, SysStringLen(name)));
    }
    SysFreeString(name);
    VARIANT role{};
    if (SUCCEEDED(object.get_accRole(child, &role)) && role.vt == VT_I4) {
      switch (role.lVal) {
        case ROLE_SYSTEM_CLIENT:
        case ROLE_SYSTEM_WINDOW:
        case ROLE_SYSTEM_PROPERTYPAGE:
          node.role = AccessibleRole::Window;
          break;
        case ROLE_SYSTEM_STATICTEXT:
          node.role = AccessibleRole::Text;
          break;
        case ROLE_SYSTEM_PUSHBUTTON:
          node.role = AccessibleRole::Button;
          break;
        case ROLE_SYSTEM_PAGETABLIST:
          node.role = AccessibleRole::Tabs;
          break;
        case ROLE_SYSTEM_PAGETAB:
          node.role = AccessibleRole::Tab;
          break;
        case ROLE_SYSTEM_LIST:
          node.role = AccessibleRole::List;
          break;
        case ROLE_SYSTEM_LISTITEM:
          node.role = AccessibleRole::ListItem;
          break;
        case ROLE_SYSTEM_OUTLINE:
          node.role = AccessibleRole::Tree;
          break;
        case ROLE_SYSTEM_OUTLINEITEM:
          node.role = AccessibleRole::TreeItem;
          break;
        default:
          break;
      }
    }
    VariantClear(&role);
    VARIANT state{};
    if (SUCCEEDED(object.get_accState(child, &state)) && state.vt == VT_I4) {
      node.invisible = (state.lVal & STATE_SYSTEM_INVISIBLE) != 0;
      node.focused = (state.lVal & STATE_SYSTEM_FOCUSED) != 0;
      node.selected = (state.lVal & STATE_SYSTEM_SELECTED) != 0;
      node.checked = (state.lVal & STATE_SYSTEM_CHECKED) != 0;
    }
    VariantClear(&state);
    return node;
  }

  win32::Win32Toolkit* toolkit_;
  Messenger messenger_;
};

}  // namespace

std::unique_ptr<Robot> makeRobot(Toolkit& toolkit) {
  return std::make_unique<Win32Robot>(dynamic_cast<win32::Win32Toolkit*>(&toolkit));
}

}  // namespace orbelind::platform::ui
