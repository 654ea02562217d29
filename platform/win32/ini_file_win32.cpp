// The host INI reader on Windows: the profile functions themselves, with the host's buffer, so
// every rule of theirs (trimming, quotes, comments, duplicates, numbers) holds exactly.

#include <windows.h>

#include <array>
#include <string>

#include "platform/ini_file.h"
#include "platform/text.h"

namespace orbelind::platform {
namespace {

// The host's text read passes a buffer of 1000 characters.
constexpr DWORD kTextBuffer = 1000;

class Win32IniFile final : public IniFile {
 public:
  [[nodiscard]] std::string readText(std::string_view section, std::string_view key,
                                     const std::string& path) const override {
    std::array<char, kTextBuffer> buffer{};
    const DWORD copied =
        GetPrivateProfileStringA(utf8ToAnsi(section).c_str(), utf8ToAnsi(key).c_str(), "",
                                 buffer.data(), kTextBuffer, utf8ToAnsi(path).c_str());
    return ansiToUtf8(std::string_view(buffer.data(), copied));
  }

  [[nodiscard]] std::int32_t readInt(std::string_view section, std::string_view key,
                                     std::int32_t fallback,
                                     const std::string& path) const override {
    // The host declares the result a signed 32-bit integer: -3 comes back as -3.
    return static_cast<std::int32_t>(GetPrivateProfileIntA(
        utf8ToAnsi(section).c_str(), utf8ToAnsi(key).c_str(), fallback, utf8ToAnsi(path).c_str()));
  }
};

}  // namespace

std::unique_ptr<IniFile> makeIniFile() {
  return std::make_unique<Win32IniFile>();
}

}  // namespace orbelind::platform
