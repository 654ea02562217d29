#pragma once

// Internal to the engine: finding rows in data pages and decoding their columns.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "jet/file.h"
#include "jet/value.h"

namespace orbelind::jet::detail {

// The bytes of row `row` of a data page, wherever the row now lives: a lookup row is followed
// to the row it moved to. Nothing when the row is deleted. `page` must be a data page.
[[nodiscard]] std::optional<Region> readRow(const File& file, const Region& page, unsigned row,
                                            PageCounter& counter);

// The bytes of the row a row pointer names, its flags not looked at (usage maps live in such
// rows). `referrer` is the page the pointer was read from.
[[nodiscard]] Region rowAt(const File& file, std::uint32_t pointer, std::uint32_t referrer,
                           PageCounter& counter);

// The number of rows in the row offset table of a data page.
[[nodiscard]] unsigned rowCount(const File& file, const Region& page);

// One row of a table, decoded column by column on demand: reading one column costs nothing
// for the others. The row's header (count, null mask, variable offset table) is checked when
// the decoder is made; each column's bytes when it is read.
class RowDecoder {
 public:
  RowDecoder(const File& file, const TableDefinition& table, const Region& row);

  [[nodiscard]] bool isNull(const Column& column) const;
  // Reads long values (memo, OLE) through `counter`.
  [[nodiscard]] Value value(const Column& column, PageCounter& counter) const;
  // The text of a text or memo column appended to `out`; false, and `out` as it was, when null.
  bool appendText(const Column& column, PageCounter& counter, std::string& out) const;
  // The stored bytes of a column: the fixed bytes, the variable bytes, or a long value's
  // header; nothing when null or when the row does not hold the column.
  [[nodiscard]] std::optional<Region> rawBytes(const Column& column) const;

 private:
  [[nodiscard]] bool maskBit(std::uint16_t number) const;
  [[nodiscard]] std::size_t varOffset(std::size_t entry) const;

  const File* file_;
  const TableDefinition* table_;
  Region row_;
  std::size_t columnCount_ = 0;
  std::size_t nullMask_ = 0;    // offset of the null mask
  std::size_t varCount_ = 0;    // variable columns the row holds
  std::size_t varTable_ = 0;    // offset of entry 0 of the variable offset table
  std::size_t varDataEnd_ = 0;  // lowest byte of the row's trailer
  std::size_t jumpCount_ = 0;
  std::size_t jumpTop_ = 0;  // jump byte j is at jumpTop_ - 1 - j
};

// The whole value of a memo or OLE column from its header in the row.
[[nodiscard]] Binary readLongValue(const File& file, const Region& header, PageCounter& counter);

}  // namespace orbelind::jet::detail
