#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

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
};

// POSIX: one UTF-8 file per application, <configHome>/<application>/settings.ini.
std::unique_ptr<SettingsStore> makeFileSettingsStore(std::filesystem::path configHome);

// The store of the current user: ${XDG_CONFIG_HOME:-$HOME/.config} on POSIX.
std::unique_ptr<SettingsStore> makeUserSettingsStore();

}  // namespace orbelind::platform
