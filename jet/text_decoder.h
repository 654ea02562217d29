#pragma once

// Internal to the engine: text of a single-byte code page to UTF-8, by a table built once per
// open file (the code-titles walk decodes millions of values).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbelind::jet::detail {

class TextDecoder {
 public:
  // Throws platform::Error when the platform cannot convert `codePage`.
  explicit TextDecoder(int codePage);

  void append(std::span<const std::uint8_t> bytes, std::string& out) const;
  [[nodiscard]] std::string decode(std::span<const std::uint8_t> bytes) const {
    std::string out;
    append(bytes, out);
    return out;
  }
  // True when `utf8` is text that append() makes from some bytes: each of its characters has a
  // byte in the code page.
  [[nodiscard]] bool canEncode(std::string_view utf8) const;

 private:
  struct Encoded {
    std::uint8_t length = 0;
    std::array<char, 4> bytes{};
  };
  std::array<Encoded, 256> table_{};
  std::vector<std::uint32_t> characters_;  // each byte's character, its UTF-8 bytes packed, sorted
  bool asciiAsIs_ = false;                 // bytes below 0x80 are their own ASCII characters
};

}  // namespace orbelind::jet::detail
