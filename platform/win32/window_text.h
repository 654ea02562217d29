#pragma once

// A window's class and text, as a program looking at windows (the robot, the test drivers)
// reads them.
#include <windows.h>

#include <cstddef>
#include <string>

namespace orbelind::platform::win32 {

// The class of the dialog boxes Windows makes, message boxes among them.
inline constexpr wchar_t kDialogClass[] = L"#32770";

[[nodiscard]] inline std::wstring classOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

[[nodiscard]] inline std::wstring textOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace orbelind::platform::win32
