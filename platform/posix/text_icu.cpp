// Text rules of the Linux edition, through ICU.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace orbelind::platform {
namespace {

// Calls `each(codePoint)` for every character; an ill-formed byte counts as U+FFFD.
template <typename Each>
void forEachCodePoint(std::string_view text, Each each) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    each(static_cast<char32_t>(c));
  }
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&out](char32_t c) {
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(U16_LEAD(c));
      out += static_cast<char16_t>(U16_TRAIL(c));
    }
  });
  return out;
}

// Letters, digits, space and "-" only. The French collation at secondary strength orders such
// texts as their bytes do once letters are folded to one case: space, "-", digits, then
// letters, and letter case is below its strength. No collation key is needed for them.
// Each byte of such texts folded to upper case (the order is the same as folded to lower case,
// and the upper-cased texts the export sorts are their own folded form); 0 for any other byte.
constexpr std::array<std::uint8_t, 256> kFolded = [] {
  std::array<std::uint8_t, 256> folded{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-') {
      folded[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
    } else if (c >= 'a' && c <= 'z') {
      folded[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 'A');
    }
  }
  return folded;
}();

std::uint8_t fold(char c) {
  return kFolded[static_cast<std::uint8_t>(c)];
}

// A text the plain order serves, with its first sixteen folded bytes as two numbers whose order
// is theirs: they settle most comparisons without reading the text.
struct PlainKey {
  std::uint64_t head;
  std::uint64_t next;
  std::size_t index;
};

// Eight bytes as a number whose order is theirs.
std::uint64_t bigEndian(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i)
    word = (word << 8) | bytes[i];
  return word;
}

// Folds the bytes of a word of plain text: only letters have bit 0x40, and it names the bit
// that tells lower case.
std::uint64_t foldWord(std::uint64_t word) {
  return word & ~((word & 0x4040404040404040ULL) >> 1);
}

// False when the text needs the collation.
bool plainKey(const std::string& text, std::size_t index, PlainKey& key) {
  for (const char c : text) {
    if (fold(c) == 0) return false;
  }
  std::array<std::uint8_t, 16> first{};
  std::memcpy(first.data(), text.data(), std::min(text.size(), first.size()));
  key = {foldWord(bigEndian(first.data())), foldWord(bigEndian(first.data() + 8)), index};
  return true;
}

// Sorts the plain texts in the collation's order, ties by bytes.
void sortPlain(const std::vector<std::string>& texts, std::vector<PlainKey>& keys) {
  std::sort(keys.begin(), keys.end(), [&texts](const PlainKey& a, const PlainKey& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    // The same first sixteen bytes, letter case aside (no plain text holds a 0 byte, so shorter
    // texts are told apart by their padding).
    const std::string& x = texts[a.index];
    const std::string& y = texts[b.index];
    const std::size_t common = std::min(x.size(), y.size());
    for (std::size_t k = 16; k < common; ++k) {
      if (fold(x[k]) != fold(y[k])) return fold(x[k]) < fold(y[k]);
    }
    if (x.size() != y.size()) return x.size() < y.size();
    return x < y;
  });
}

}  // namespace

struct Text::Collator {
  UCollator* handle = nullptr;
  ~Collator() { ucol_close(handle); }
};

Text::Text() : collator_(std::make_unique<Collator>()) {
  UErrorCode status = U_ZERO_ERROR;
  collator_->handle = ucol_open("fr", &status);
  if (U_FAILURE(status)) {
    throw Error(std::string("cannot open the French collation: ") + u_errorName(status));
  }
  ucol_setStrength(collator_->handle, UCOL_SECONDARY);
}

Text::~Text() = default;

std::string Text::upper(std::string_view text) {
  std::string ascii(text);
  if (utf8::upperAscii(ascii)) return ascii;
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&out](char32_t c) {
    utf8::append(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
  });
  return out;
}

int Text::compare(std::string_view a, std::string_view b) const {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      ucol_strcollUTF8(collator_->handle, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                       static_cast<std::int32_t>(b.size()), &status);
  if (U_FAILURE(status)) throw Error(std::string("text comparison failed: ") + u_errorName(status));
  return static_cast<int>(result);
}

std::string Text::sortKey(std::string_view text) const {
  const std::u16string units = toUtf16(text);
  std::vector<std::uint8_t> key(units.size() * 4 + 16);
  for (;;) {
    const std::int32_t needed = ucol_getSortKey(
        collator_->handle, reinterpret_cast<const UChar*>(units.data()),
        static_cast<std::int32_t>(units.size()), key.data(), static_cast<std::int32_t>(key.size()));
    if (needed <= 0) throw Error("text sort key failed");
    if (static_cast<std::size_t>(needed) <= key.size()) {
      // The key ends with a NUL that plain byte order does not need.
      return {reinterpret_cast<const char*>(key.data()), static_cast<std::size_t>(needed - 1)};
    }
    key.resize(static_cast<std::size_t>(needed));
  }
}

std::vector<std::size_t> Text::sortedOrder(const std::vector<std::string>& texts) const {
  std::vector<PlainKey> plainKeys;
  plainKeys.reserve(texts.size());
  std::vector<std::size_t> other;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PlainKey key{};
    if (plainKey(texts[i], i, key)) {
      plainKeys.push_back(key);
    } else {
      other.push_back(i);
    }
  }
  sortPlain(texts, plainKeys);
  std::vector<std::size_t> plain;
  plain.reserve(other.empty() ? texts.size() : plainKeys.size());
  for (const PlainKey& key : plainKeys)
    plain.push_back(key.index);
  if (other.empty()) return plain;

  std::vector<std::string> keys(texts.size());
  for (const std::size_t i : other)
    keys[i] = sortKey(texts[i]);
  std::sort(other.begin(), other.end(), [&](std::size_t a, std::size_t b) {
    const int order = keys[a].compare(keys[b]);
    return order < 0 || (order == 0 && texts[a] < texts[b]);
  });
  // Each of the others finds its place among the plain texts by comparing texts, not keys:
  // few comparisons when the others are few, and no key for the plain ones.
  const auto before = [&](std::size_t a, std::size_t b) {
    const int order = compare(texts[a], texts[b]);
    return order < 0 || (order == 0 && texts[a] < texts[b]);
  };
  std::vector<std::size_t> order;
  order.reserve(texts.size());
  auto next = plain.begin();
  for (const std::size_t i : other) {
    const auto place = std::lower_bound(next, plain.end(), i, before);
    order.insert(order.end(), next, place);
    order.push_back(i);
    next = place;
  }
  order.insert(order.end(), next, plain.end());
  return order;
}

// The host's files are Windows-1252 here, whatever the machine's locale.
std::string ansiToUtf8(std::string_view bytes) {
  return windows1252ToUtf8(bytes);
}

std::string utf8ToAnsi(std::string_view text) {
  return utf8ToWindows1252Lossy(text);
}

std::string codePageToUtf8(std::string_view bytes, int codePage) {
  if (codePage == 1252) return windows1252ToUtf8(bytes);
  const std::string name = "windows-" + std::to_string(codePage);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) throw Error("code page " + std::to_string(codePage) + " is not supported");
  std::string out(bytes.size() * 3 + 1, '\0');
  const std::int32_t written =
      ucnv_toAlgorithmic(UCNV_UTF8, converter, out.data(), static_cast<std::int32_t>(out.size()),
                         bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
  ucnv_close(converter);
  if (U_FAILURE(status)) {
    throw Error("cannot convert text from code page " + std::to_string(codePage));
  }
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace orbelind::platform
