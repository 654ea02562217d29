#pragma once

#include <windows.h>

namespace orbelind::platform::win32 {

// A function of one of Windows' own modules, looked up by name, or nullptr where this Windows
// has none: the program still starts on systems older than the function.
template <typename Function>
Function systemFunction(const wchar_t* module, const char* name) {
  const HMODULE loaded = GetModuleHandleW(module);
  if (loaded == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loaded, name)));
}

}  // namespace orbelind::platform::win32
