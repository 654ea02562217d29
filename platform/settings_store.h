#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbelind::platform {

// The per-user store of text values shared with the host, addressed by application, section
// and key. Section and key names match without regard to letter case.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The stored text, or `fallback` when the key has no value. Stored empty text is returned
  // as empty text, never replaced by the fallback.
  [[nodiscard]] virtual std::string get(std::string_view application, std::string_view section,
                                        std::string_view key, std::string_view fallback) const = 0;

  // Stores `value`, creating the section and the key as needed. Throws platform::Error when the
  // value cannot be stored; the store then holds what it held before.
  virtual void put(std::string_view application, std::string_view section, std::string_view key,
                   std::string_view value) = 0;

  // As a put of each (key, value) in turn, in one section. A store that writes them all at once
  // stores all or, when it throws, none; this one puts them one by one, so that a failure
  // leaves those before it stored.
  virtual void putAll(std::string_view application, std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values)
      put(application, section, key, value);
  }
};

#ifdef _WIN32
// Windows: registry values under HKEY_CURRENT_USER\<area>\<application>\<section>.
std::unique_ptr<SettingsStore> makeRegistrySettingsStore(std::string_view area);
#else
// POSIX: one UTF-8 file per application, <configHome>/<application>/settings.ini.
std::unique_ptr<SettingsStore> makeFileSettingsStore(std::filesystem::path configHome);
#endif

// The store of the current user: ${XDG_CONFIG_HOME:-$HOME/.config} on POSIX; on Windows the
// host's area, HKEY_CURRENT_USER\Software\VB and VBA Program Settings.
std::unique_ptr<SettingsStore> makeUserSettingsStore();

}  // namespace orbelind::platform
