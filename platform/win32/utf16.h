#pragma once

#include <string>
#include <string_view>

// UTF-8 at our interfaces, UTF-16 at Windows' wide calls.
namespace orbelind::platform::win32 {

// Ill-formed UTF-8 becomes U+FFFD, so a damaged name never reaches Windows as something else.
[[nodiscard]] std::wstring widen(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
[[nodiscard]] std::string narrow(std::wstring_view utf16);

// Windows' own words for a system error code, without the trailing line end.
[[nodiscard]] std::string systemMessage(unsigned long error);

}  // namespace orbelind::platform::win32
