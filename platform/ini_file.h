#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orbelind::platform {

// Reads Windows profile (INI) files the way the Windows profile functions do: section and key
// matched without regard to case, blanks around key and value trimmed, a value in matching
// double quotes loses them, the first matching section and key win. The file is read in the
// host's code page; results are UTF-8.
class IniFile {
 public:
  virtual ~IniFile() = default;

  // The value's text, or empty text for a missing file, section or key.
  [[nodiscard]] virtual std::string readText(std::string_view section, std::string_view key,
                                             const std::string& path) const = 0;

  // The leading decimal number of the value (optional sign); 0 for a value without digits or a
  // negative one; `fallback` for a missing file, section or key.
  [[nodiscard]] virtual std::int32_t readInt(std::string_view section, std::string_view key,
                                             std::int32_t fallback,
                                             const std::string& path) const = 0;
};

std::unique_ptr<IniFile> makeIniFile();

}  // namespace orbelind::platform
