#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelind::platform {

// Text rules of the host's locale. Text is UTF-8 throughout.
class Text {
 public:
  Text();
  ~Text();
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  // Simple (one-to-one) upper-casing of each character, as Windows does it: é→É, œ→Œ, ÿ→Ÿ,
  // while ß has no single upper-case letter and stays ß.
  [[nodiscard]] static std::string upper(std::string_view text);

  // Equal letter case aside: the upper-cased forms are the same characters. The collation
  // below only orders: it also calls "A²5" and "A25", or "Code™" and "CodeTM", equal.
  [[nodiscard]] static bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return upper(a) == upper(b);
  }

  // French collation at secondary strength: letter case does not count, accents do.
  // Negative, zero or positive, like strcmp.
  [[nodiscard]] int compare(std::string_view a, std::string_view b) const;

  // Bytes whose plain byte order is the collation order: a sorted container can keep these
  // instead of calling compare() for every comparison.
  [[nodiscard]] std::string sortKey(std::string_view text) const;

  // The positions of `texts` in collation order; texts the collation calls equal go by their
  // bytes, so the order is the same whatever order the texts came in.
  [[nodiscard]] std::vector<std::size_t> sortedOrder(const std::vector<std::string>& texts) const;

 private:
  struct Collator;
  std::unique_ptr<Collator> collator_;
};

// Windows-1252, the host's code page. Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which the code page
// leaves undefined, map to the C1 control characters of the same value, as Windows maps them.
[[nodiscard]] std::string windows1252ToUtf8(std::string_view bytes);

// Nothing when some character has no Windows-1252 byte.
[[nodiscard]] std::optional<std::string> utf8ToWindows1252(std::string_view text);

// A character without a Windows-1252 byte becomes "?".
[[nodiscard]] std::string utf8ToWindows1252Lossy(std::string_view text);

// The system's ANSI code page, which the host's files and the platform's ANSI calls use: the
// user's code page on Windows (CP_ACP), Windows-1252 elsewhere. A character the code page lacks
// becomes "?", never a look-alike.
[[nodiscard]] std::string ansiToUtf8(std::string_view bytes);
[[nodiscard]] std::string utf8ToAnsi(std::string_view text);

// Any single-byte Windows code page (1250, 1251, 1252, ...) to UTF-8. Throws platform::Error
// for a code page the platform cannot convert.
[[nodiscard]] std::string codePageToUtf8(std::string_view bytes, int codePage);

}  // namespace orbelind::platform
