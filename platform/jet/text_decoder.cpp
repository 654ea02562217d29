#include "platform/jet/text_decoder.h"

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
  out.reserve(out.size() + bytes.size());
  const std::uint8_t* at = bytes.data();
  const std::uint8_t* const end = at + bytes.size();
  while (at != end) {
    // Titles and references are mostly ASCII, which goes across as it stands, a run at a time.
    const std::uint8_t* const run = at;
    while (at != end && *at < 0x80)
      ++at;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
    if (at != end) {
      const Encoded& entry = table_[*at++];
      out.append(entry.bytes.data(), entry.length);
    }
  }
}

}  // namespace orbelind::jet::detail
