#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbelind::jet {

// An index key as the engine stores it for one column value (the entry's leading flag byte
// included), so that plain byte order of keys is the index order.
struct TextKey {
  std::string bytes;
  // False when some character's code is not known for certain: a seek must then not trust
  // the key alone (it falls back to walking and comparing).
  bool exact = true;
};

// A text value (UTF-8) encoded in the General sort order of Jet 3 databases.
[[nodiscard]] TextKey encodeGeneralTextKey(std::string_view text, bool ascending);

// A long integer value encoded as an index key.
[[nodiscard]] std::string encodeLongKey(std::int32_t value, bool ascending);

}  // namespace orbelind::jet
