// orbelind-driver: looks at the windows of another program as a user does, for the session
// under Wine that drives the real orbelind.exe with the mouse. It finds a top-level window by a
// part of its title, says where on the screen its controls lie, waits for windows to come and
// go, and takes pictures of them. It sends no input: the mouse does. The window's form names
// its controls: TITLE "Orbelind" is the window of that form, and a button may be named
// (Command3) as well as given by its caption. Names are ASCII, which any command line passes;
// under Wine, where the French locale is not generated, a caption such as "Tout désélectionner"
// would reach the driver as ASCII only.
//
//   orbelind-driver wait TITLE [SECONDS]         a window shown whose title holds TITLE
//   orbelind-driver gone TITLE [SECONDS]         no such window any more
//   orbelind-driver point TITLE list-item N      screen point of the list box's item N
//   orbelind-driver point TITLE tab N            of the tab control's page N
//   orbelind-driver point TITLE tree-node N      of the tree view's node N (0-based)
//   orbelind-driver point TITLE button TEXT      of the button captioned TEXT ("&" aside), or
//                                                named TEXT in the window's form
//   orbelind-driver tree TITLE                   the number of nodes of its shown tree view
//   orbelind-driver picture TITLE FILE.png       what the screen shows of the window
//
// Exit status 0 when done, 1 when the window or control is not there in time, 2 on misuse.
#include <windows.h>
// Needs the types of <windows.h>.
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/screen_picture.h"
#include "platform/win32/utf16.h"
#include "platform/win32/window_text.h"
#include "window/orbelind_form.h"

namespace {

using orbelind::platform::win32::classOf;
using orbelind::platform::win32::narrow;
using orbelind::platform::win32::textOf;
using orbelind::platform::win32::widen;

// The caption of the control the window's form names `name`, or `name` itself when it names none.
std::wstring captionOf(const std::wstring& name) {
  const orbelind::platform::ui::FormSpec form = orbelind::window::orbelindForm();
  if (name == widen(form.name)) return widen(form.caption);
  for (const orbelind::platform::ui::ControlSpec& control : form.controls) {
    if (widen(control.name) == name) {
      return widen(orbelind::platform::ui::withoutAccessKey(control.caption));
    }
  }
  return name;
}

HWND findWindow(const std::wstring& part) {
  struct Search {
    const std::wstring* part;
    HWND found = nullptr;
  } search{&part};
  EnumWindows(
      [](HWND hwnd, LPARAM parameter) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(parameter);
        if (IsWindowVisible(hwnd) != 0 && textOf(hwnd).find(*s.part) != std::wstring::npos) {
          s.found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The shown child windows of `top` of one class, in z-order.
std::vector<HWND> children(HWND top, const wchar_t* windowClass) {
  struct Search {
    const wchar_t* windowClass;
    std::vector<HWND> found;
  } search{windowClass, {}};
  EnumChildWindows(
      top,
      [](HWND hwnd, LPARAM parameter) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(parameter);
        if (IsWindowVisible(hwnd) != 0 && classOf(hwnd) == s.windowClass) s.found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Sends a message whose answer is a rectangle that the other program writes: the rectangle
// lives in that program's memory, as its controls expect. `in` is copied there first.
std::optional<RECT> remoteRect(HWND control, UINT message, WPARAM wParam, const void* in,
                               std::size_t inSize) {
  DWORD process = 0;
  GetWindowThreadProcessId(control, &process);
  HANDLE handle =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
  if (handle == nullptr) return std::nullopt;
  void* remote = VirtualAllocEx(handle, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
  std::optional<RECT> result;
  if (remote != nullptr) {
    RECT rect{};
    if (in != nullptr) std::memcpy(&rect, in, inSize);
    SIZE_T moved = 0;
    if (WriteProcessMemory(handle, remote, &rect, sizeof rect, &moved) != 0 &&
        SendMessageW(control, message, wParam, reinterpret_cast<LPARAM>(remote)) != 0 &&
        ReadProcessMemory(handle, remote, &rect, sizeof rect, &moved) != 0) {
      result = rect;
    }
    VirtualFreeEx(handle, remote, 0, MEM_RELEASE);
  }
  CloseHandle(handle);
  return result;
}

std::optional<POINT> centreOn(HWND control, const RECT& client) {
  POINT at{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
  if (ClientToScreen(control, &at) == 0) return std::nullopt;
  return at;
}

std::optional<POINT> point(HWND top, const std::wstring& kind, const std::wstring& argument) {
  const int index = _wtoi(argument.c_str());
  if (kind == L"list-item") {
    for (const HWND list : children(top, L"ListBox")) {
      if (SendMessageW(list, LB_GETCOUNT, 0, 0) <= index) continue;
      const auto height = static_cast<LONG>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
      const auto first = static_cast<LONG>(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
      RECT client{};
      GetClientRect(list, &client);
      const LONG top0 = (index - first) * height;
      return centreOn(list, {client.left, top0, client.right, top0 + height});
    }
  } else if (kind == L"tab") {
    for (const HWND tabs : children(top, WC_TABCONTROLW)) {
      if (auto rect = remoteRect(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), nullptr, 0)) {
        return centreOn(tabs, *rect);
      }
    }
  } else if (kind == L"tree-node") {
    for (const HWND tree : children(top, WC_TREEVIEWW)) {
      auto node = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
      for (int i = 0; i < index && node != 0; ++i)
        node = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, node);
      if (node == 0) continue;
      // The tree takes the node in the rectangle it fills.
      if (auto rect = remoteRect(tree, TVM_GETITEMRECT, TRUE, &node, sizeof node)) {
        return centreOn(tree, *rect);
      }
    }
  } else if (kind == L"button") {
    const std::wstring wanted = captionOf(argument);
    for (const HWND button : children(top, L"Button")) {
      std::wstring caption = textOf(button);
      std::erase(caption, L'&');
      if (caption != wanted && caption != argument) continue;
      RECT client{};
      GetClientRect(button, &client);
      return centreOn(button, client);
    }
  }
  return std::nullopt;
}

int run(const std::vector<std::wstring>& args) {
  if (args.size() < 2) return 2;
  const std::wstring& command = args[0];
  const std::wstring title = captionOf(args[1]);
  const double seconds =
      args.size() > 2 && (command == L"wait" || command == L"gone") ? _wtof(args[2].c_str()) : 10;
  const DWORD start = GetTickCount();
  const auto late = [&] { return GetTickCount() - start > static_cast<DWORD>(seconds * 1000); };
  if (command == L"wait" || command == L"gone") {
    for (;;) {
      const bool there = findWindow(title) != nullptr;
      if (there == (command == L"wait")) return 0;
      if (late()) return 1;
      Sleep(50);
    }
  }
  const HWND top = findWindow(title);
  if (top == nullptr) {
    std::fprintf(stderr, "orbelind-driver: no window titled \"%s\" is shown\n",
                 narrow(title).c_str());
    return 1;
  }
  if (command == L"point" && args.size() == 4) {
    const auto at = point(top, args[2], args[3]);
    if (!at) {
      std::fprintf(stderr, "orbelind-driver: no %s %s in \"%s\"\n", narrow(args[2]).c_str(),
                   narrow(args[3]).c_str(), narrow(title).c_str());
      return 1;
    }
    std::printf("%ld %ld\n", at->x, at->y);
    return 0;
  }
  if (command == L"tree" && args.size() == 2) {
    const std::vector<HWND> trees = children(top, WC_TREEVIEWW);
    std::printf("%ld\n", trees.empty()
                             ? -1L
                             : static_cast<long>(SendMessageW(trees[0], TVM_GETCOUNT, 0, 0)));
    return 0;
  }
  if (command == L"picture" && args.size() == 3) {
    orbelind::platform::win32::saveScreenPicture(top, narrow(args[2]));
    return 0;
  }
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  try {
    const int status = run(args);
    if (status == 2) std::fputs("orbelind-driver: see the head of tests/e2e/driver.cpp\n", stderr);
    std::fflush(stdout);
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orbelind-driver: %s\n", error.what());
    return 1;
  }
}
