// Windows-1252, the code page of the catalogue's text and of the host's files, as plain data:
// the engine needs it on every platform, with no library behind it.
#include "platform/text.h"

#include <array>
#include <cstdint>
#include <string>

#include "platform/utf8.h"

namespace orbelind::platform {
namespace {

// Code points of bytes 0x80..0x9F in Windows-1252; the rest of the code page is Latin-1.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The Windows-1252 byte of the UTF-8 character at the start of `text`, -1 when it has none
// (ill-formed UTF-8 included); `length` is set to the bytes the character takes, at least 1.
int windows1252ByteAt(std::string_view text, std::size_t& length) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t size = 0;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    c = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    c = lead & 0x07u;
  } else {
    return -1;
  }
  for (std::size_t k = 1; k < size; ++k) {
    if (k >= text.size()) return -1;
    const auto next = static_cast<std::uint8_t>(text[k]);
    if ((next & 0xC0u) != 0x80u) return -1;
    c = (c << 6) | (next & 0x3Fu);
    length = k + 1;
  }
  // Overlong forms and surrogates are ill-formed; every other character stands whole.
  if ((size == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (size == 4 && c < 0x10000)) {
    return -1;
  }
  if (c >= 0xA0 && c <= 0xFF) return static_cast<int>(c);
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
    if (kWindows1252High[i] == c) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace

std::string windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char byte : bytes) {
    const auto b = static_cast<std::uint8_t>(byte);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (b < 0xA0) {
      utf8::append(out, kWindows1252High[b - 0x80]);
    } else {
      utf8::append(out, b);
    }
  }
  return out;
}

std::optional<std::string> utf8ToWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t length = 1;
    const int b = windows1252ByteAt(text, length);
    if (b < 0) return std::nullopt;
    out += static_cast<char>(b);
    text.remove_prefix(length);
  }
  return out;
}

std::string utf8ToWindows1252Lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t length = 1;
    const int b = windows1252ByteAt(text, length);
    out += static_cast<char>(b < 0 ? '?' : b);
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace orbelind::platform
