#include "jet/index_key.h"

#include <bit>
#include <stdexcept>
#include <type_traits>

#include "jet/format.h"
#include "jet/general_sort_order.h"
#include "platform/text.h"

namespace orbelind::jet {

namespace {

char flagByte(bool ascending) {
  return static_cast<char>(ascending ? kEntryAscendingStart : kEntryDescendingStart);
}

void invertFrom(std::string& key, std::size_t from) {
  for (std::size_t i = from; i < key.size(); ++i) {
    key[i] = static_cast<char>(~static_cast<unsigned char>(key[i]));
  }
}

// The accent trailer is a run of 4-bit marks, high nibble first: a 0 that opens it, for each
// accented letter the empty places (mark 2) of the unaccented accentable letters since the
// previous accented one and then its own mark, and a 0 that closes it. Without any accented
// letter the trailer is the single byte 0.
class AccentTrailer {
 public:
  void baseLetters(std::size_t count) { pendingPlaces_ += count; }

  void accented(AccentRole mark) {
    if (nibbles_.empty()) {
      nibbles_.push_back(0);
    }
    nibbles_.append(pendingPlaces_, 2);
    pendingPlaces_ = 0;
    nibbles_.push_back(static_cast<std::uint8_t>(mark));
  }

  void appendTo(std::string& key) {
    if (nibbles_.empty()) {
      key.push_back('\0');
      return;
    }
    nibbles_.push_back(0);
    if (nibbles_.size() % 2 != 0) {
      nibbles_.push_back(0);
    }
    for (std::size_t i = 0; i < nibbles_.size(); i += 2) {
      key.push_back(static_cast<char>((nibbles_[i] << 4) | nibbles_[i + 1]));
    }
  }

 private:
  std::basic_string<std::uint8_t> nibbles_;
  std::size_t pendingPlaces_ = 0;
};

// Appends one character's weights; false when its code is not confirmed.
bool appendCharacter(std::uint8_t byte, std::string& key, AccentTrailer& trailer) {
  const GeneralCharCode& code = generalCharCodes()[byte];
  for (std::uint8_t weight : code.weights) {
    if (weight == 0) {
      break;
    }
    key.push_back(static_cast<char>(weight));
  }
  if (code.accent == AccentRole::kBase) {
    trailer.baseLetters(1);
  } else if (code.accent == AccentRole::kTwoBases) {
    trailer.baseLetters(2);
  } else if (code.accent != AccentRole::kPlain) {
    trailer.accented(code.accent);
  }
  return generalCharCodeConfirmed(byte);
}

void finishText(std::string& key, AccentTrailer& trailer, bool ascending) {
  trailer.appendTo(key);
  if (!ascending) {
    invertFrom(key, 1);
  }
}

// Length of the UTF-8 sequence at pos; a malformed one counts as far as it goes, so that it
// never swallows the characters after it.
std::size_t sequenceLength(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t expected = 1;
  if (lead >= 0xF0) {
    expected = 4;
  } else if (lead >= 0xE0) {
    expected = 3;
  } else if (lead >= 0xC0) {
    expected = 2;
  }
  std::size_t length = 1;
  while (length < expected && pos + length < text.size() &&
         (static_cast<unsigned char>(text[pos + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

// The engine keys a text as if its trailing spaces were not there; other blanks stay.
std::string_view withoutTrailingSpaces(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

template <typename Unsigned>
std::string encodeBigEndian(Unsigned bits, bool ascending) {
  std::string key(1 + sizeof(Unsigned), '\0');
  key[0] = flagByte(ascending);
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    key[1 + i] = static_cast<char>((bits >> (8 * (sizeof(Unsigned) - 1 - i))) & 0xFF);
  }
  if (!ascending) {
    invertFrom(key, 1);
  }
  return key;
}

// Signed integers: flipping the sign bit makes two's complement sort as unsigned.
template <typename Unsigned>
std::string encodeSigned(Unsigned bits, bool ascending) {
  constexpr Unsigned kSign = Unsigned{1} << (8 * sizeof(Unsigned) - 1);
  return encodeBigEndian<Unsigned>(static_cast<Unsigned>(bits ^ kSign), ascending);
}

// IEEE numbers: positive ones sort by their bits once the sign is set; negative ones sort
// backwards, so all their bits are inverted.
template <typename Unsigned>
std::string encodeFloating(Unsigned bits, bool ascending) {
  constexpr Unsigned kSign = Unsigned{1} << (8 * sizeof(Unsigned) - 1);
  const bool negative = (bits & kSign) != 0;
  const Unsigned ordered = negative ? static_cast<Unsigned>(~bits) : (bits | kSign);
  return encodeBigEndian<Unsigned>(ordered, ascending);
}

// Binary values go in groups of 8 bytes, each followed by a byte telling how many of them are
// data, or 9 when another group follows; the last group is padded with zeros. Descending
// inverts everything except the 9s.
std::string encodeGroups(std::string_view bytes, bool ascending) {
  std::string key(1, flagByte(ascending));
  std::size_t pos = 0;
  while (bytes.size() - pos > 8) {
    const std::size_t start = key.size();
    key.append(bytes.substr(pos, 8));
    if (!ascending) {
      invertFrom(key, start);
    }
    key.push_back('\x09');
    pos += 8;
  }
  if (pos < bytes.size()) {
    const std::size_t start = key.size();
    const std::size_t rest = bytes.size() - pos;
    key.append(bytes.substr(pos));
    key.append(8 - rest, '\0');
    key.push_back(static_cast<char>(rest));
    if (!ascending) {
      invertFrom(key, start);
    }
  }
  return key;
}

}  // namespace

TextKey encodeGeneralTextKeyWindows1252(std::string_view bytes, bool ascending) {
  TextKey result;
  result.exact = bytes.size() <= kMaxExactTextKeyCharacters;
  bytes = withoutTrailingSpaces(bytes);
  result.bytes.reserve(bytes.size() + 4);
  result.bytes.push_back(flagByte(ascending));
  AccentTrailer trailer;
  for (char c : bytes) {
    if (!appendCharacter(static_cast<std::uint8_t>(c), result.bytes, trailer)) {
      result.exact = false;
    }
  }
  finishText(result.bytes, trailer, ascending);
  return result;
}

TextKey encodeGeneralTextKey(std::string_view text, bool ascending) {
  if (const auto bytes = platform::utf8ToWindows1252(text)) {
    return encodeGeneralTextKeyWindows1252(*bytes, ascending);
  }
  // Some character has no byte: it gets no weight, and the others keep theirs.
  TextKey result;
  result.exact = false;
  result.bytes.push_back(flagByte(ascending));
  AccentTrailer trailer;
  text = withoutTrailingSpaces(text);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = sequenceLength(text, pos);
    if (const auto byte = platform::utf8ToWindows1252(text.substr(pos, length));
        byte && byte->size() == 1) {
      appendCharacter(static_cast<std::uint8_t>((*byte)[0]), result.bytes, trailer);
    }
    pos += length;
  }
  finishText(result.bytes, trailer, ascending);
  return result;
}

std::vector<std::string> encodeGeneralWeightRuns(std::string_view text, std::size_t characters,
                                                 bool ascending) {
  std::vector<std::string> runs;
  std::string run;
  AccentTrailer unused;
  const auto endRun = [&] {
    if (run.empty()) return;
    if (!ascending) invertFrom(run, 0);
    runs.push_back(std::move(run));
    run.clear();
  };
  text = withoutTrailingSpaces(text);
  for (std::size_t pos = 0; pos < text.size() && characters > 0; --characters) {
    const std::size_t length = sequenceLength(text, pos);
    const auto byte = platform::utf8ToWindows1252(text.substr(pos, length));
    if (byte && byte->size() == 1 &&
        generalCharCodeConfirmed(static_cast<std::uint8_t>((*byte)[0]))) {
      appendCharacter(static_cast<std::uint8_t>((*byte)[0]), run, unused);
    } else {
      endRun();
    }
    pos += length;
  }
  endRun();
  return runs;
}

std::string encodeNullKey(bool ascending) {
  return std::string(1, static_cast<char>(ascending ? kEntryAscendingNull : kEntryDescendingNull));
}

std::string encodeByteKey(std::uint8_t value, bool ascending) {
  return encodeBigEndian<std::uint8_t>(value, ascending);
}

std::string encodeIntegerKey(std::int16_t value, bool ascending) {
  return encodeSigned(static_cast<std::uint16_t>(value), ascending);
}

std::string encodeLongKey(std::int32_t value, bool ascending) {
  return encodeSigned(static_cast<std::uint32_t>(value), ascending);
}

std::string encodeCurrencyKey(std::int64_t scaledValue, bool ascending) {
  return encodeSigned(static_cast<std::uint64_t>(scaledValue), ascending);
}

std::string encodeSingleKey(float value, bool ascending) {
  return encodeFloating(std::bit_cast<std::uint32_t>(value), ascending);
}

std::string encodeDoubleKey(double value, bool ascending) {
  return encodeFloating(std::bit_cast<std::uint64_t>(value), ascending);
}

std::string encodeBooleanKey(bool value, bool ascending) {
  // True sorts first.
  const bool low = value == ascending;
  return {flagByte(ascending), static_cast<char>(low ? 0x00 : 0xFF)};
}

std::string encodeGuidKey(std::string_view storedBytes, bool ascending) {
  if (storedBytes.size() != 16) {
    throw std::invalid_argument("a replication ID has 16 bytes");
  }
  // The key orders the ID as it is written out: its first three fields big-endian.
  std::string ordered(storedBytes);
  std::swap(ordered[0], ordered[3]);
  std::swap(ordered[1], ordered[2]);
  std::swap(ordered[4], ordered[5]);
  std::swap(ordered[6], ordered[7]);
  return encodeGroups(ordered, ascending);
}

std::string encodeBinaryKey(std::string_view bytes, bool ascending) {
  return encodeGroups(bytes, ascending);
}

TextKey encodeValueKey(const Value& value, bool ascending) {
  return std::visit(
      [ascending](const auto& v) -> TextKey {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return encodeGeneralTextKey(v, ascending);
        } else if constexpr (std::is_same_v<T, Null>) {
          return {encodeNullKey(ascending), true};
        } else if constexpr (std::is_same_v<T, bool>) {
          return {encodeBooleanKey(v, ascending), true};
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
          return {encodeByteKey(v, ascending), true};
        } else if constexpr (std::is_same_v<T, std::int16_t>) {
          return {encodeIntegerKey(v, ascending), true};
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          return {encodeLongKey(v, ascending), true};
        } else if constexpr (std::is_same_v<T, Currency>) {
          return {encodeCurrencyKey(v.units, ascending), true};
        } else if constexpr (std::is_same_v<T, float>) {
          return {encodeSingleKey(v, ascending), true};
        } else if constexpr (std::is_same_v<T, double>) {
          return {encodeDoubleKey(v, ascending), true};
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return {encodeDoubleKey(v.days, ascending), true};
        } else if constexpr (std::is_same_v<T, Guid>) {
          return {encodeGuidKey(std::string_view(reinterpret_cast<const char*>(v.bytes.data()),
                                                 v.bytes.size()),
                                ascending),
                  true};
        } else {
          static_assert(std::is_same_v<T, Binary>);
          return {encodeBinaryKey(std::string_view(reinterpret_cast<const char*>(v.bytes.data()),
                                                   v.bytes.size()),
                                  ascending),
                  true};
        }
      },
      value);
}

}  // namespace orbelind::jet
