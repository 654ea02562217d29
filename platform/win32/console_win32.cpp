#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/win32/utf16.h"

namespace orbelind::platform {

// The C runtime's argv is in the ANSI code page, which loses what it lacks: the wide command
// line keeps every character.
std::vector<std::string> consoleArguments(int /*argc*/, char** /*argv*/) {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> words;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return words;
  for (int i = 1; i < count; ++i)
    words.push_back(win32::narrow(wide[i]));
  LocalFree(static_cast<void*>(wide));
  return words;
}

}  // namespace orbelind::platform
