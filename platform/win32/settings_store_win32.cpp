// The settings store on Windows: the registry area that the host's own settings calls use,
// HKEY_CURRENT_USER\Software\VB and VBA Program Settings\<application>\<section>, one REG_SZ
// value per key, named by the key. The registry matches names without regard to case.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/settings_store.h"
#include "platform/win32/utf16.h"

namespace orbelind::platform {
namespace {

constexpr std::wstring_view kHostArea = L"Software\\VB and VBA Program Settings";

// A name that would address another key: empty, or with the registry's separator in it.
bool validKeyName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos;
}

class Key {
 public:
  Key() = default;
  ~Key() {
    if (handle_ != nullptr) RegCloseKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  Key(Key&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Key& operator=(Key&&) = delete;
  HKEY* out() { return &handle_; }
  [[nodiscard]] HKEY get() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

class RegistrySettingsStore final : public SettingsStore {
 public:
  explicit RegistrySettingsStore(std::wstring area) : area_(std::move(area)) {}

  [[nodiscard]] std::string get(std::string_view application, std::string_view section,
                                std::string_view key, std::string_view fallback) const override {
    if (!validKeyName(application) || !validKeyName(section) || key.empty()) {
      return std::string(fallback);
    }
    Key opened;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, sectionPath(application, section).c_str(), 0,
                      KEY_QUERY_VALUE, opened.out()) != ERROR_SUCCESS) {
      return std::string(fallback);
    }
    const std::wstring name = win32::widen(key);
    std::vector<wchar_t> data(256);
    for (;;) {
      DWORD type = 0;
      auto bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
      const LSTATUS status = RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type,
                                              reinterpret_cast<BYTE*>(data.data()), &bytes);
      if (status == ERROR_MORE_DATA) {
        data.resize(bytes / sizeof(wchar_t) + 1);
        continue;
      }
      // A value of another type is none that the host could have stored as text.
      if (status != ERROR_SUCCESS || type != REG_SZ) return std::string(fallback);
      std::wstring_view text(data.data(), bytes / sizeof(wchar_t));
      // The stored terminator is not part of the text; a value written without one has none.
      if (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
      return win32::narrow(text);
    }
  }

  void put(std::string_view application, std::string_view section, std::string_view key,
           std::string_view value) override {
    const Key created = openForWrite(application, section, key);
    store(created, application, section, key, value);
  }

  // The section's key is opened once for all the values: opening it for each costs more than
  // the write (0.19 ms a value under Wine).
  void putAll(std::string_view application, std::string_view section,
              const std::vector<std::pair<std::string, std::string>>& values) override {
    if (values.empty()) return;
    const Key created = openForWrite(application, section, values.front().first);
    for (const auto& [key, value] : values) {
      if (key.empty()) fail(application, section, key, "the key name is empty");
      store(created, application, section, key, value);
    }
  }

 private:
  [[noreturn]] void fail(std::string_view application, std::string_view section,
                         std::string_view key, const std::string& why) const {
    throw Error("cannot store " + std::string(section) + "/" + std::string(key) +
                " in the registry key HKEY_CURRENT_USER\\" +
                win32::narrow(sectionPath(application, section)) + ": " + why);
  }

  [[nodiscard]] Key openForWrite(std::string_view application, std::string_view section,
                                 std::string_view key) const {
    if (!validKeyName(application) || !validKeyName(section)) {
      fail(application, section, key,
           "the application and section names must be non-empty and hold no \"\\\"");
    }
    if (key.empty()) fail(application, section, key, "the key name is empty");
    Key created;
    const LSTATUS opened =
        RegCreateKeyExW(HKEY_CURRENT_USER, sectionPath(application, section).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, created.out(), nullptr);
    if (opened != ERROR_SUCCESS) {
      fail(application, section, key, win32::systemMessage(static_cast<DWORD>(opened)));
    }
    return created;
  }

  void store(const Key& opened, std::string_view application, std::string_view section,
             std::string_view key, std::string_view value) const {
    const std::wstring text = win32::widen(value);
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    // One call replaces the value whole or leaves it as it was.
    const LSTATUS stored = RegSetValueExW(opened.get(), win32::widen(key).c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    if (stored != ERROR_SUCCESS) {
      fail(application, section, key, win32::systemMessage(static_cast<DWORD>(stored)));
    }
  }

  [[nodiscard]] std::wstring sectionPath(std::string_view application,
                                         std::string_view section) const {
    return area_ + L"\\" + win32::widen(application) + L"\\" + win32::widen(section);
  }

  std::wstring area_;
};

}  // namespace

std::unique_ptr<SettingsStore> makeRegistrySettingsStore(std::string_view area) {
  return std::make_unique<RegistrySettingsStore>(win32::widen(area));
}

std::unique_ptr<SettingsStore> makeUserSettingsStore() {
  return std::make_unique<RegistrySettingsStore>(std::wstring(kHostArea));
}

}  // namespace orbelind::platform
