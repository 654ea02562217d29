#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orbelind::platform {

// Reads Windows profile (INI) files the way the Windows profile functions do, and on Windows
// through them: section and key matched with ASCII letters in any case, blanks around key and
// value trimmed, a value in matching quotes loses them, the first matching section and key win.
// The file is read in the host's code page; results are UTF-8.
class IniFile {
 public:
  virtual ~IniFile() = default;

  // The value's text, at most its first 999 characters (what the host's buffer of 1000 holds),
  // or empty text for a missing file, section or key.
  [[nodiscard]] virtual std::string readText(std::string_view section, std::string_view key,
                                             const std::string& path) const = 0;

  // The leading number of the value (optional sign; hexadecimal after "0x"), as the profile
  // functions read it: an unsigned 32-bit number that wraps around, seen as a signed one (so
  // "-3" gives -3); 0 for a value without digits; `fallback` for a missing file, section or
  // key, or an empty value.
  [[nodiscard]] virtual std::int32_t readInt(std::string_view section, std::string_view key,
                                             std::int32_t fallback,
                                             const std::string& path) const = 0;
};

std::unique_ptr<IniFile> makeIniFile();

}  // namespace orbelind::platform
