#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/format.h"

namespace orbelind::jet {

// One column of a table, as its definition describes it.
struct Column {
  std::string name;  // UTF-8
  ColumnType type = ColumnType::kText;
  std::uint8_t typeCode = 0;  // the stored type byte, also for types the engine does not know
  // Its number in rows: the bit of the null mask, counting deleted columns, so that the
  // numbers of a table's live columns may have gaps.
  std::uint16_t number = 0;
  std::uint16_t id = 0;
  std::uint16_t varIndex = 0;     // variable columns: entry in the row's offset table
  std::uint16_t fixedOffset = 0;  // fixed columns: offset in the row's fixed area
  std::uint16_t length = 0;       // declared size in bytes (text: 1 byte a character in Jet 3)
  std::uint8_t flags = 0;         // kColumn*
  std::uint16_t sortOrder = 0;    // text: 0x0409 is General
  std::uint16_t codePage = 0;     // text in Jet 3
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;

  [[nodiscard]] bool isFixed() const { return (flags & kColumnFixedLength) != 0; }
  [[nodiscard]] bool isLongValue() const {
    return type == ColumnType::kMemo || type == ColumnType::kOle;
  }
  [[nodiscard]] bool isText() const {
    return type == ColumnType::kText || type == ColumnType::kMemo;
  }
  [[nodiscard]] bool isAutoNumber() const { return (flags & kColumnAutoLong) != 0; }
};

// A column of an index: which column of the table, and in which order.
struct IndexColumn {
  std::size_t column = 0;  // position in TableDefinition::columns
  bool ascending = true;
};

// A (logical) index of a table, with the layout of the real index that holds its entries.
struct Index {
  std::string name;
  std::vector<IndexColumn> columns;
  std::uint32_t rootPage = 0;
  std::uint32_t realIndex = 0;  // several indexes (foreign keys) may share one real index
  std::uint8_t flags = 0;       // kIndexUnique, kIndexIgnoreNulls, kIndexRequired
  std::uint8_t kind = 0;        // kLogicalIndexNormal, kLogicalIndexPrimary, kLogicalIndexForeign

  [[nodiscard]] bool isPrimary() const { return kind == kLogicalIndexPrimary; }
  [[nodiscard]] bool isForeignKey() const { return kind == kLogicalIndexForeign; }
  [[nodiscard]] bool isUnique() const { return isPrimary() || (flags & kIndexUnique) != 0; }
  [[nodiscard]] bool ignoresNulls() const { return (flags & kIndexIgnoreNulls) != 0; }
  [[nodiscard]] bool isRequired() const { return (flags & kIndexRequired) != 0; }
};

// What a table definition holds: its columns in stored order, its indexes, its row count.
struct TableDefinition {
  std::string name;
  std::uint32_t page = 0;  // the first page of the definition
  std::uint32_t rowCount = 0;
  std::uint8_t tableType = 0;  // kTableTypeUser or kTableTypeSystem
  std::uint16_t maxColumns = 0;
  std::uint16_t varColumnCount = 0;
  std::uint32_t ownedPages = 0;  // row pointer to the usage map of the table's data pages
  std::vector<Column> columns;
  std::vector<Index> indexes;

  // Positions in `columns` / `indexes`, by name without regard to letter case.
  [[nodiscard]] std::optional<std::size_t> findColumn(std::string_view name) const;
  [[nodiscard]] std::optional<std::size_t> findIndex(std::string_view name) const;
};

// Upper-cases for name lookups: table, column and index names match without regard to case.
[[nodiscard]] std::string nameKey(std::string_view name);

}  // namespace orbelind::jet
