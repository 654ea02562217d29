#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/value.h"

namespace orbelind::jet {

// Index keys as the engine stores them for one column value: the entry's flag byte (see
// format.h), then the value encoded so that plain byte order of keys is the index order, for
// an ascending or a descending column. A key of several columns is the concatenation of the
// columns' keys, in the index's column order.

struct TextKey {
  std::string bytes;
  // False when some character's code is not known for certain: a seek must then not trust
  // the key alone (it falls back to walking and comparing).
  bool exact = true;
};

// A text value (UTF-8) encoded in the General sort order of Jet 3 databases. Letter case does
// not count; accents count after the letters; trailing spaces do not count at all (a tab or a
// no-break space does); "ß", "æ" and "œ" weigh as "ss", "ae" and "oe". A character without a
// Windows-1252 byte gets no weight, and makes the key inexact.
[[nodiscard]] TextKey encodeGeneralTextKey(std::string_view text, bool ascending);

// The same for text as a Windows-1252 database stores it, one byte a character.
[[nodiscard]] TextKey encodeGeneralTextKeyWindows1252(std::string_view bytes, bool ascending);

// Where the code of a character is not known, the key of a text holding it is not known either;
// what is, is that the weights of the characters with a known code stand in it in their order,
// each character's right after the one before it. These are the weights of `text` (UTF-8) as
// such runs, split where a character without a confirmed code stands (which none of them holds),
// as the key holds them after its flag byte: inverted for a descending column, without the
// accent trailer. Only the first `characters` characters count, and trailing spaces do not.
[[nodiscard]] std::vector<std::string> encodeGeneralWeightRuns(std::string_view text,
                                                               std::size_t characters,
                                                               bool ascending);

// A null value of any type except boolean (a boolean is never null in an index).
[[nodiscard]] std::string encodeNullKey(bool ascending);

// Integer types: big-endian, sign bit flipped (byte: unsigned, as is).
[[nodiscard]] std::string encodeByteKey(std::uint8_t value, bool ascending);
[[nodiscard]] std::string encodeIntegerKey(std::int16_t value, bool ascending);
[[nodiscard]] std::string encodeLongKey(std::int32_t value, bool ascending);
// Currency as stored: the amount times 10 000.
[[nodiscard]] std::string encodeCurrencyKey(std::int64_t scaledValue, bool ascending);

// Floating point types; a date/time is its double.
[[nodiscard]] std::string encodeSingleKey(float value, bool ascending);
[[nodiscard]] std::string encodeDoubleKey(double value, bool ascending);

[[nodiscard]] std::string encodeBooleanKey(bool value, bool ascending);

// A replication ID given as the 16 bytes the row stores (its first three fields
// little-endian). Throws std::invalid_argument for another length.
[[nodiscard]] std::string encodeGuidKey(std::string_view storedBytes, bool ascending);

// Binary data.
[[nodiscard]] std::string encodeBinaryKey(std::string_view bytes, bool ascending);

// The key of any column value, by its type: text in the General sort order (exact as above),
// a date/time as its double, binary and OLE data as binary. Every other type is exact.
[[nodiscard]] TextKey encodeValueKey(const Value& value, bool ascending);

// Text longer than this is not known to be indexed whole; its key is inexact.
inline constexpr std::size_t kMaxExactTextKeyCharacters = 255;

}  // namespace orbelind::jet
