#include "jet/text_decoder.h"

#include <cstring>

#include "platform/error.h"
#include "platform/text.h"

namespace orbelind::jet::detail {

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
  }
}

void TextDecoder::append(std::span<const std::uint8_t> bytes, std::string& out) const {
  const std::uint8_t* at = bytes.data();
  const std::uint8_t* const end = at + bytes.size();
  // Titles and references are mostly ASCII, which goes across as it stands: the ASCII they
  // start with is found a word at a time.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::uint64_t word = 0; end - at >= 8; at += 8) {
    std::memcpy(&word, at, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (at != end && *at < 0x80)
    ++at;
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

}  // namespace orbelind::jet::detail
