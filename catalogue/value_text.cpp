#include "catalogue/value_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace orbelind::catalogue {

namespace {

template <typename Floating>
std::optional<std::string> nonFinite(Floating value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  return std::nullopt;
}

template <typename Floating>
std::string formatNumber(Floating value, std::chars_format format, bool shortestForm) {
  if (auto special = nonFinite(value)) return *special;
  // Fixed notation of a double needs at most 309 digits before the point and 1074 after.
  std::array<char, 1200> buffer{};
  const auto result =
      shortestForm ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value)
                   : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  return {buffer.data(), result.ptr};
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr std::int64_t kEpochDay = daysFromCivil(1899, 12, 30);

}  // namespace

std::string shortestNumber(double value) {
  return formatNumber(value, std::chars_format::general, true);
}

std::string shortestNumber(float value) {
  return formatNumber(value, std::chars_format::general, true);
}

std::string plainNumber(double value) {
  return formatNumber(value, std::chars_format::fixed, false);
}

std::string plainNumber(float value) {
  return formatNumber(value, std::chars_format::fixed, false);
}

std::string currencyText(jet::Currency value, bool allDecimals) {
  const bool negative = value.units < 0;
  // Through unsigned, so that the most negative amount has a magnitude too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value.units)
                                           : static_cast<std::uint64_t>(value.units);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 10000);
  std::string decimals = std::to_string(magnitude % 10000);
  decimals.insert(0, 4 - decimals.size(), '0');
  if (!allDecimals) {
    while (!decimals.empty() && decimals.back() == '0')
      decimals.pop_back();
  }
  if (!decimals.empty()) text += "." + decimals;
  return text;
}

std::int64_t jetDayNumber(std::int64_t year, unsigned month, unsigned day) {
  return daysFromCivil(year, month, day) - kEpochDay;
}

std::optional<std::string> dateTimeText(jet::DateTime value) {
  if (!std::isfinite(value.days) || std::fabs(value.days) > 3.0e6) return std::nullopt;
  double whole = std::trunc(value.days);
  auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(value.days - whole) * 86400.0));
  if (seconds >= 86400) {
    // Rounded up to midnight: the day the value is nearest to.
    seconds = 0;
    whole += value.days < 0 ? -1 : 1;
  }
  const Civil date = civilFromDays(kEpochDay + static_cast<std::int64_t>(whole));
  if (date.year < 100 || date.year > 9999) return std::nullopt;
  std::array<char, 32> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02d:%02d:%02d",
                static_cast<int>(date.year), date.month, date.day, static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return std::string(buffer.data());
}

std::string guidText(const jet::Guid& value) {
  // The first three fields are stored little-endian.
  static constexpr std::array<int, 16> kOrder = {3, 2, 1,  0,  5,  4,  7,  6,
                                                 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "{";
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    const std::uint8_t byte = value.bytes[static_cast<std::size_t>(kOrder[i])];
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text + "}";
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const auto triple = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                                   static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                                   static_cast<unsigned char>(bytes[i + 2]));
    text += kAlphabet[triple >> 18];
    text += kAlphabet[(triple >> 12) & 63];
    text += kAlphabet[(triple >> 6) & 63];
    text += kAlphabet[triple & 63];
  }
  if (i < bytes.size()) {
    std::uint32_t rest = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16);
    if (i + 1 < bytes.size())
      rest |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]) << 8);
    text += kAlphabet[rest >> 18];
    text += kAlphabet[(rest >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(rest >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::string> fieldText(const jet::Value& value) {
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, jet::Null>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "Vrai" : "Faux";
        } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int16_t> ||
                             std::is_same_v<T, std::int32_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, jet::Currency>) {
          return currencyText(v, false);
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          return plainNumber(v);
        } else if constexpr (std::is_same_v<T, jet::DateTime>) {
          return dateTimeText(v).value_or(shortestNumber(v.days));
        } else if constexpr (std::is_same_v<T, jet::Guid>) {
          return guidText(v);
        } else {
          static_assert(std::is_same_v<T, jet::Binary>);
          return base64(
              std::string_view(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size()));
        }
      },
      value);
}

std::optional<std::string> fieldText(jet::Value&& value) {
  if (auto* text = std::get_if<std::string>(&value)) return std::move(*text);
  return fieldText(std::as_const(value));
}

bool appendFieldText(const jet::Value& value, std::string& out) {
  // Whole numbers, the usual fields beside text, need no string of their own.
  const auto appendWhole = [&out](auto number) {
    std::array<char, 16> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    out.append(digits.data(), written.ptr);
    return true;
  };
  if (const auto* text = std::get_if<std::string>(&value)) {
    out += *text;
    return true;
  }
  if (const auto* number = std::get_if<std::int32_t>(&value)) return appendWhole(*number);
  if (const auto* number = std::get_if<std::int16_t>(&value)) return appendWhole(*number);
  if (const auto* number = std::get_if<std::uint8_t>(&value)) return appendWhole(*number);
  const std::optional<std::string> text = fieldText(value);
  if (!text) return false;
  out += *text;
  return true;
}

}  // namespace orbelind::catalogue
