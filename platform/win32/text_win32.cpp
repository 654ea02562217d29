// Text rules on Windows: the user's locale, as a sorted Windows list box and the host see them.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "platform/win32/utf16.h"

namespace orbelind::platform {

namespace {

// What a sorted list box asks for: letter case aside, by the user's own locale.
constexpr DWORD kOrderFlags = NORM_IGNORECASE;

// Byte order of two sort keys, eight bytes at a time: the C library's memcmp under Wine goes a
// byte at a time, and sorting an export's lines compares keys some hundred thousand times.
int compareKeys(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t at = 0;
  for (; at + 8 <= common; at += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x != y) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
      return x < y ? -1 : 1;
    }
  }
  for (; at < common; ++at) {
    const auto x = static_cast<unsigned char>(a[at]);
    const auto y = static_cast<unsigned char>(b[at]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

struct Text::Collator {};

Text::Text() = default;
Text::~Text() = default;

std::string Text::upper(std::string_view text) {
  std::string ascii(text);
  if (utf8::upperAscii(ascii)) return ascii;
  std::wstring wide = win32::widen(text);
  if (wide.empty()) return {};
  // Upper-casing maps each UTF-16 unit to one unit, so the result has the input's length:
  // "ß" has no single upper-case letter and stays.
  std::wstring out(wide.size(), L'\0');
  const int written = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE, wide.c_str(),
                                    static_cast<int>(wide.size()), out.data(),
                                    static_cast<int>(out.size()), nullptr, nullptr, 0);
  if (written <= 0) throw Error("upper-casing failed: " + win32::systemMessage(GetLastError()));
  out.resize(static_cast<std::size_t>(written));
  return win32::narrow(out);
}

int Text::compare(std::string_view a, std::string_view b) const {
  const std::wstring first = win32::widen(a);
  const std::wstring second = win32::widen(b);
  const int result = CompareStringEx(LOCALE_NAME_USER_DEFAULT, kOrderFlags, first.c_str(),
                                     static_cast<int>(first.size()), second.c_str(),
                                     static_cast<int>(second.size()), nullptr, nullptr, 0);
  if (result == 0) throw Error("text comparison failed: " + win32::systemMessage(GetLastError()));
  return result - CSTR_EQUAL;
}

std::string Text::sortKey(std::string_view text) const {
  const std::wstring wide = win32::widen(text);
  // Empty text has the empty key, below every other one.
  if (wide.empty()) return {};
  const auto length = static_cast<int>(wide.size());
  const auto keyOf = [&](std::string& key) {
    return LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | kOrderFlags, wide.c_str(),
                         length, reinterpret_cast<LPWSTR>(key.data()), static_cast<int>(key.size()),
                         nullptr, nullptr, 0);
  };
  // Most keys fit a few bytes a character: one call then makes the key, where asking its size
  // first costs a second one, a good part of sorting an export's lines.
  std::string key(wide.size() * 4 + 16, '\0');
  int written = keyOf(key);
  if (written <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    const int needed = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | kOrderFlags,
                                     wide.c_str(), length, nullptr, 0, nullptr, nullptr, 0);
    if (needed > 0) {
      key.assign(static_cast<std::size_t>(needed), '\0');
      written = keyOf(key);
    }
  }
  if (written <= 0) throw Error("text sort key failed: " + win32::systemMessage(GetLastError()));
  key.resize(static_cast<std::size_t>(written));
  // The key ends with a NUL that plain byte order does not need.
  if (!key.empty() && key.back() == '\0') key.pop_back();
  return key;
}

std::vector<std::size_t> Text::sortedOrder(const std::vector<std::string>& texts) const {
  // Windows' word sort weighs hyphens and apostrophes next to nothing, so no byte order of the
  // plain texts stands in for it: every text gets its key.
  std::vector<std::string> keys;
  keys.reserve(texts.size());
  for (const std::string& text : texts)
    keys.push_back(sortKey(text));
  std::vector<std::size_t> order(texts.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int byKey = compareKeys(keys[a], keys[b]);
    return byKey < 0 || (byKey == 0 && texts[a] < texts[b]);
  });
  return order;
}

std::string codePageToUtf8(std::string_view bytes, int codePage) {
  if (codePage == 1252) return windows1252ToUtf8(bytes);
  const auto page = static_cast<UINT>(codePage);
  if (codePage <= 0 || IsValidCodePage(page) == 0) {
    throw Error("code page " + std::to_string(codePage) + " is not supported");
  }
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(page, 0, bytes.data(), length, nullptr, 0);
  if (needed <= 0) throw Error("cannot convert text from code page " + std::to_string(codePage));
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(page, 0, bytes.data(), length, wide.data(), needed);
  return win32::narrow(wide);
}

std::string ansiToUtf8(std::string_view bytes) {
  if (bytes.empty() || GetACP() == CP_UTF8) return std::string(bytes);
  const int length = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), needed);
  return win32::narrow(wide);
}

std::string utf8ToAnsi(std::string_view text) {
  // A system whose ANSI code page is UTF-8 takes our text as it is (ill-formed bytes aside).
  if (GetACP() == CP_UTF8) return win32::narrow(win32::widen(text));
  const std::wstring wide = win32::widen(text);
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  // No best fit: a character the code page lacks becomes "?", never a look-alike (ā is no a).
  const int needed = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), length,
                                         nullptr, 0, "?", nullptr);
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), length, out.data(), needed, "?",
                      nullptr);
  return out;
}

}  // namespace orbelind::platform
