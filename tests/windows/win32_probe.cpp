// A small driver for the checks of the Windows edition under Wine: it finds and answers the
// message box a program shows, as a user would, and watches what a program writes to the
// registry.
//   orbelind-probe message-box SECONDS   waits for a message box, prints its title, whether it
//                                        shows an icon, and its text, then presses its OK button
//   orbelind-probe watch PROGRAM KEY...  runs PROGRAM and tells which keys under
//                                        HKEY_CURRENT_USER it wrote to
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/win32/utf16.h"
#include "platform/win32/window_text.h"

namespace {

using orbelind::platform::win32::classOf;
using orbelind::platform::win32::kDialogClass;
using orbelind::platform::win32::narrow;
using orbelind::platform::win32::textOf;
using orbelind::platform::win32::widen;

// The text control of a message box; its icon is the one static control that shows an icon
// (Windows and Wine number that one differently).
constexpr int kTextControl = 0xFFFF;

HWND found = nullptr;

BOOL CALLBACK look(HWND window, LPARAM /*unused*/) {
  if (classOf(window) == kDialogClass && IsWindowVisible(window) != 0) {
    found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK lookForIcon(HWND control, LPARAM result) {
  wchar_t kind[64] = {};
  GetClassNameW(control, kind, 64);
  if (_wcsicmp(kind, L"Static") == 0 &&
      (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    *reinterpret_cast<HICON*>(result) =
        reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
    return FALSE;
  }
  return TRUE;
}

std::string iconOf(HWND box) {
  HICON icon = nullptr;
  EnumChildWindows(box, lookForIcon, reinterpret_cast<LPARAM>(&icon));
  // The icon's handle belongs to the program that shows the box: only whether it shows one
  // can be told from here.
  return icon == nullptr ? "no icon" : "icon";
}

int messageBox(int seconds) {
  for (int waited = 0; waited < seconds * 20 && found == nullptr; ++waited) {
    EnumWindows(look, 0);
    if (found == nullptr) Sleep(50);
  }
  if (found == nullptr) {
    std::fputs("orbelind-probe: no message box appeared\n", stderr);
    return 1;
  }
  // The text comes with the box's own line breaks, LF alone.
  std::printf("%s\n%s\n%s\n", narrow(textOf(found)).c_str(), iconOf(found).c_str(),
              narrow(textOf(GetDlgItem(found, kTextControl))).c_str());
  std::fflush(stdout);
  HWND ok = GetDlgItem(found, IDOK);
  if (ok == nullptr) ok = GetDlgItem(found, IDCANCEL);
  PostMessageW(found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  return 0;
}

// Runs `program` while watching `keys` for any value set or key made under them; prints the
// program's exit status, then "written" or "untouched" for each key.
int watch(const std::string& program, const std::vector<std::string>& keys) {
  std::vector<HKEY> handles;
  std::vector<HANDLE> events;
  for (const std::string& key : keys) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, nullptr, 0, KEY_NOTIFY, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS) {
      std::fprintf(stderr, "orbelind-probe: cannot watch %s\n", key.c_str());
      return 1;
    }
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    RegNotifyChangeKeyValue(handle, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                            event, TRUE);
    handles.push_back(handle);
    events.push_back(event);
  }
  std::wstring command = L"\"" + widen(program) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process) == 0) {
    std::fprintf(stderr, "orbelind-probe: cannot start %s\n", program.c_str());
    return 1;
  }
  const bool ended = WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.hProcess, 1);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("%s %lu\n", ended ? "status" : "still running, stopped:", status);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::printf("%s %s\n", keys[i].c_str(),
                WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0 ? "written" : "untouched");
    CloseHandle(events[i]);
    RegCloseKey(handles[i]);
  }
  return ended ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = orbelind::platform::consoleArguments(argc, argv);
  if (args.size() == 2 && args[0] == "message-box") return messageBox(std::stoi(args[1]));
  if (args.size() >= 3 && args[0] == "watch") {
    return watch(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  std::fputs("usage: orbelind-probe message-box SECONDS | watch PROGRAM KEY...\n", stderr);
  return 2;
}
