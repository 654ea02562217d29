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
#include "platform/win32/utf16.h"
#include "platform/win32/win32_controls.h"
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
  std::optional<int> layoutDpi;
};

// ---------------------------------------------------------------------------------------------

Win32Toolkit::Win32Toolkit(const Text& text, std::string programTitle)
    : state_(std::make_unique<State>(State{text, std::move(programTitle), {}, {}, {}, {}})) {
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

namespace detail {

void dispatch(const MSG& message) {
  // The windows take their keys themselves (Tab, access keys): the dialog manager's walk of
  // the controls for an access key never ends when the focus lies on a hidden one.
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace detail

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

void Win32Toolkit::setLayoutDpi(std::optional<int> dpi) {
  state_->layoutDpi = dpi;
}

std::optional<int> Win32Toolkit::layoutDpi() const {
  return state_->layoutDpi;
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
    detail::dispatch(message);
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
