#include <windows.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace orbelind::testing {

std::string testSettingsArea(const std::filesystem::path& folder) {
  return "Software\\Orbelind tests\\" + folder.filename().string();
}

void forgetTestSettings(const std::filesystem::path& folder) {
  const std::wstring area = L"Software\\Orbelind tests\\" + folder.filename().wstring();
  RegDeleteTreeW(HKEY_CURRENT_USER, area.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, area.c_str());
}

}  // namespace orbelind::testing
