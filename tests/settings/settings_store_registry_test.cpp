// The settings store of the Windows edition: registry values, read back by the store itself
// and by Windows' own reg.exe as an independent reader.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/settings_store.h"
#include "platform/win32/utf16.h"
#include "tests/settings/settings_fixture.h"
#include "tests/support/test_settings.h"

namespace orbelind::platform {
namespace {

class RegistrySettingsTest : public SettingsFixture {
 protected:
  [[nodiscard]] std::string keyOf(std::string_view section) const {
    return "HKEY_CURRENT_USER\\" + testing::testSettingsArea(dir_.path()) + "\\" + kApp + "\\" +
           std::string(section);
  }

  // What reg.exe prints for one value: its type and its data, as Windows' own tool reads it.
  [[nodiscard]] std::string regQuery(std::string_view section, std::string_view name) const {
    const std::wstring command = L"reg query \"" + win32::widen(keyOf(section)) + L"\" /v \"" +
                                 win32::widen(name) + L"\" 2>&1";
    FILE* pipe = _wpopen(command.c_str(), L"rb");
    if (pipe == nullptr) return "<no reg.exe>";
    std::string bytes;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
      bytes.append(buffer, got);
    _pclose(pipe);
    // reg.exe writes in the console's code page, the OEM one.
    std::wstring wide(bytes.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    const std::string text = win32::narrow(wide);
    // "    NAME    REG_SZ    DATA"
    const std::string marker = std::string(name) + "    ";
    const auto at = text.find(marker);
    if (at == std::string::npos) return "<missing> " + text;
    const auto end = text.find_first_of("\r\n", at);
    return text.substr(at + marker.size(), end - at - marker.size());
  }
};

TEST_F(RegistrySettingsTest, ValuesAreTextThatWindowsOwnToolReads) {
  struct Case {
    std::string key, value;
  };
  const std::vector<Case> cases = {
      {"COMMANDE3", "orbelind.exe"},
      {"CHEMIN3", "outils\\"},
      {"INFO-BULLE3", "Sélection d'un code"},
      {"NOMBRE", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    put("TOOLS", c.key, c.value);
    EXPECT_EQ(regQuery("TOOLS", c.key), "REG_SZ    " + c.value);
  }
}

// The host stores text only: a value of another type is none it could have meant.
TEST_F(RegistrySettingsTest, AValueOfAnotherTypeReadsAsMissing) {
  put("ORBELINDE", "NB", "1");
  const std::wstring key = win32::widen(keyOf("ORBELINDE").substr(sizeof "HKEY_CURRENT_USER"));
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &handle),
            ERROR_SUCCESS);
  const DWORD number = 5;
  RegSetValueExW(handle, L"NB", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof number);
  const wchar_t expandable[] = L"%TEMP%";
  RegSetValueExW(handle, L"CODE1", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expandable),
                 sizeof expandable);
  RegCloseKey(handle);
  EXPECT_EQ(get("ORBELINDE", "NB", "0"), "0");
  EXPECT_EQ(get("ORBELINDE", "CODE1"), "<fallback>");
}

TEST_F(RegistrySettingsTest, APutThatCannotBeDoneThrowsAndChangesNothing) {
  put("TOOLS", "COMMANDE1", "host.exe");
  const auto store = testing::makeTestSettingsStore(dir_);
  // Names that would address another key of the registry, or no value at all.
  EXPECT_THROW(store->put(kApp, "TOOLS\\..\\BASE", "APPLICATION", "x"), Error);
  EXPECT_THROW(store->put(kApp, "", "COMMANDE1", "x"), Error);
  EXPECT_THROW(store->put("QUILVANE\\TOOLS", "X", "COMMANDE1", "x"), Error);
  EXPECT_THROW(store->put(kApp, "TOOLS", "", "x"), Error);
  EXPECT_EQ(get("TOOLS", "COMMANDE1"), "host.exe");
  EXPECT_EQ(get("BASE", "APPLICATION"), "<fallback>");
}

TEST(RegistrySettings, TheUserStoreIsTheHostsArea) {
  const auto store = makeUserSettingsStore();
  store->put("ORBELIND-TEST", "BASE", "CHEMIN", "C:\\Quilvane\\");
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                          L"Software\\VB and VBA Program Settings\\ORBELIND-TEST\\BASE", 0,
                          KEY_QUERY_VALUE, &handle),
            ERROR_SUCCESS);
  wchar_t data[64] = {};
  DWORD type = 0;
  DWORD bytes = sizeof data;
  EXPECT_EQ(
      RegQueryValueExW(handle, L"CHEMIN", nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes),
      ERROR_SUCCESS);
  RegCloseKey(handle);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_STREQ(data, L"C:\\Quilvane\\");
  EXPECT_EQ(store->get("orbelind-test", "base", "chemin", ""), "C:\\Quilvane\\");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VB and VBA Program Settings\\ORBELIND-TEST");
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VB and VBA Program Settings\\ORBELIND-TEST");
}

}  // namespace
}  // namespace orbelind::platform
