#include "jet/text_decoder.h"

#include <algorithm>
#include <cstring>

#include "platform/error.h"
#include "platform/text.h"

namespace orbelind::jet::detail {
namespace {

// One UTF-8 character's bytes as a number; no two characters share one.
std::uint32_t packed(std::string_view character) {
  std::uint32_t value = 0;
  for (const char byte : character)
    value = (value << 8) | static_cast<unsigned char>(byte);
  return value;
}

// The first byte from `at` on that is not ASCII, or `end`: a word at a time, then a byte.
const std::uint8_t* skipAscii(const std::uint8_t* at, const std::uint8_t* const end) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::uint64_t word = 0; end - at >= 8; at += 8) {
    std::memcpy(&word, at, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (at != end && *at < 0x80)
    ++at;
  return at;
}

}  // namespace

TextDecoder::TextDecoder(int codePage) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string utf8 = codePage == 1252 ? platform::windows1252ToUtf8(one)
                                              : platform::codePageToUtf8(one, codePage);
    if (utf8.empty() || utf8.size() > 4) {
      throw platform::Error("code page " + std::to_string(codePage) +
                            " is not a single-byte code page");
    }
    Encoded& entry = table_[static_cast<std::size_t>(byte)];
    entry.length = static_cast<std::uint8_t>(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i)
      entry.bytes[i] = utf8[i];
    characters_.push_back(packed(utf8));
  }
  std::sort(characters_.begin(), characters_.end());
  asciiAsIs_ = true;
  for (std::size_t byte = 0; byte < 0x80; ++byte) {
    const Encoded& entry = table_[byte];
    asciiAsIs_ =
        asciiAsIs_ && entry.length == 1 && static_cast<std::uint8_t>(entry.bytes[0]) == byte;
  }
}

void TextDecoder::append(std::span<const std::uint8_t> bytes, std::string& out) const {
  const std::uint8_t* at = bytes.data();
  const std::uint8_t* const end = at + bytes.size();
  // Titles and references are mostly ASCII, which goes across as it stands: the ASCII they
  // start with is found a word at a time.
  at = skipAscii(at, end);
  const auto ascii = static_cast<std::size_t>(at - bytes.data());
  if (at == end) {
    out.append(reinterpret_cast<const char*>(bytes.data()), ascii);
    return;
  }
  // Most other characters take two bytes.
  out.reserve(out.size() + bytes.size() + static_cast<std::size_t>(end - at));
  out.append(reinterpret_cast<const char*>(bytes.data()), ascii);
  for (; at != end; ++at) {
    const Encoded& entry = table_[*at];
    if (entry.length == 1) {
      out += entry.bytes[0];
    } else {
      out.append(entry.bytes.data(), entry.length);
    }
  }
}

bool TextDecoder::canEncode(std::string_view utf8) const {
  const auto* const begin = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto* at = begin;
  const auto* const end = at + utf8.size();
  while (at != end) {
    // A long title is mostly ASCII, which every code page here keeps as it is: passed a word
    // at a time.
    if (asciiAsIs_) {
      at = skipAscii(at, end);
      if (at == end) break;
    }
    const std::uint8_t lead = *at;
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > static_cast<std::size_t>(end - at)) return false;
    const auto offset = static_cast<std::size_t>(at - begin);
    if (!std::binary_search(characters_.begin(), characters_.end(),
                            packed(utf8.substr(offset, length)))) {
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace orbelind::jet::detail
