#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Small UTF-8 helpers shared by the text rules of every edition; not an interface of the
// platform.
namespace orbelind::platform::utf8 {

inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Upper-cases `text` in place when it is all ASCII, and says whether it was (when not, `text` is
// left half done). Most titles and lines are ASCII, and their upper-casing needs no table. A
// word at a time: a byte from 'a' up, and one past 'z', overflow into bit 7 when added to, and
// the letters between lose bit 5.
inline bool upperAscii(std::string& text) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  char* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, sizeof word);
    if ((word & kHigh) != 0) return false;
    const std::uint64_t lower =
        (word + 0x1F1F1F1F1F1F1F1FULL) & ~(word + 0x0505050505050505ULL) & kHigh;
    word ^= lower >> 2;
    std::memcpy(bytes + i, &word, sizeof word);
  }
  for (; i < size; ++i) {
    const char c = bytes[i];
    if ((c & 0x80) != 0) return false;
    if (c >= 'a' && c <= 'z') bytes[i] = static_cast<char>(c - 'a' + 'A');
  }
  return true;
}

}  // namespace orbelind::platform::utf8
