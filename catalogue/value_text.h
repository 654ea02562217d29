#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jet/value.h"

namespace orbelind::catalogue {

// Text forms of column values, shared by the export and the catalogue inspector so that both
// spell a value the same way.

// Shortest decimal that reads back as the same number, as JSON writes numbers ("0.1", "1e+300");
// "NaN", "Infinity" and "-Infinity" for the values JSON lacks.
[[nodiscard]] std::string shortestNumber(double value);
[[nodiscard]] std::string shortestNumber(float value);

// The same digits without an exponent ("100000000000000000000", "0.000001").
[[nodiscard]] std::string plainNumber(double value);
[[nodiscard]] std::string plainNumber(float value);

// Currency with its 4 decimals ("-12.3400"), or without the trailing zeros ("-12.34", "7").
[[nodiscard]] std::string currencyText(jet::Currency value, bool allDecimals);

// "YYYY-MM-DDTHH:MM:SS", to the nearest second. Days before 1899-12-30 count backwards while
// the fraction stays the time of day, as the engine stores them (-1.25 is 1899-12-29T06:00:00).
// Nothing for a value outside years 100 to 9999.
[[nodiscard]] std::optional<std::string> dateTimeText(jet::DateTime value);

// The engine's day number of a civil date (proleptic Gregorian): days from 1899-12-30.
[[nodiscard]] std::int64_t jetDayNumber(std::int64_t year, unsigned month, unsigned day);

// "{0FC49B7B-E656-4228-AEDC-DF8BDF4C4A64}".
[[nodiscard]] std::string guidText(const jet::Guid& value);

[[nodiscard]] std::string base64(std::string_view bytes);

// The text of a field as the export reads it: text as it is, a number as its plain decimal
// text, a boolean as "Vrai" or "Faux" (the host's French runtime), a date as above, binary
// data in base64. Nothing for null.
[[nodiscard]] std::optional<std::string> fieldText(const jet::Value& value);
// The same, taking the text of a text value over rather than copying it.
[[nodiscard]] std::optional<std::string> fieldText(jet::Value&& value);
// The same text appended to `out`; false, and `out` as it was, for null.
bool appendFieldText(const jet::Value& value, std::string& out);

}  // namespace orbelind::catalogue
