#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace orbelind::jet {

// Currency: a signed count of ten-thousandths (12.3456 is 123456).
struct Currency {
  std::int64_t units = 0;
  friend bool operator==(const Currency&, const Currency&) = default;
};

// Date/time: days since 1899-12-30, the fraction being the time of day (as DAO reads it).
struct DateTime {
  double days = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A replication ID: the 16 bytes of a GUID as stored (Data1..Data3 little-endian).
struct Guid {
  std::array<std::uint8_t, 16> bytes{};
  friend bool operator==(const Guid&, const Guid&) = default;
};

// Binary and OLE values.
struct Binary {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Binary&, const Binary&) = default;
};

struct Null {
  friend bool operator==(const Null&, const Null&) = default;
};

// The value of one column of one row. Text (text and memo columns) is UTF-8. Each column type
// gives one alternative: boolean bool, byte std::uint8_t, integer std::int16_t, long
// std::int32_t, currency Currency, single float, double double, date/time DateTime,
// replication ID Guid, binary and OLE Binary; any column may be Null except a boolean one.
using Value = std::variant<Null, bool, std::uint8_t, std::int16_t, std::int32_t, Currency, float,
                           double, DateTime, Guid, std::string, Binary>;

[[nodiscard]] inline bool isNull(const Value& value) {
  return std::holds_alternative<Null>(value);
}

}  // namespace orbelind::jet

namespace orbelind::jet {

// Where a row is stored: the page and the row's slot in the page's row offset table.
struct RowId {
  std::uint32_t page = 0;
  std::uint8_t row = 0;
  friend bool operator==(const RowId&, const RowId&) = default;
  friend bool operator<(const RowId& a, const RowId& b) {
    return a.page != b.page ? a.page < b.page : a.row < b.row;
  }
};

}  // namespace orbelind::jet
