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

// POSIX: one UTF-8 file per application, <configHome>/<application>/settings.ini.
std::unique_ptr<SettingsStore> makeFileSettingsStore(std::filesystem::path configHome);

// The store of the current user: ${XDG_CONFIG_HOME:-$HOME/.config} on POSIX.
std::unique_ptr<SettingsStore> makeUserSettingsStore();

}  // namespace orbelind::platform
