#pragma once

// Internal to the writer: a table as the file lays it out (its definition, its rows, its data
// pages, its page usage maps), for any table, the system ones included.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jet/format.h"
#include "jet/writer/writer_file.h"

namespace orbelind::jet::detail {

struct ColumnSchema {
  std::string name;  // in the database's code page
  ColumnType type;
  std::uint16_t length;  // declared size in bytes: characters for text, 0 for memo and OLE
  std::uint8_t flags;    // kColumn*
};

struct IndexColumnSchema {
  std::uint16_t column = 0;
  bool ascending = true;
};

// One real index and the one logical index over it.
struct IndexSchema {
  std::string name;
  std::vector<IndexColumnSchema> columns;
  std::uint8_t flags;  // kIndex*
  std::uint8_t kind;   // kLogicalIndex*
};

struct TableSchema {
  std::string name;
  std::uint8_t tableType;  // kTableType*
  std::vector<ColumnSchema> columns;
  std::vector<IndexSchema> indexes;  // in real index order
};

// Where each column lives in a row: fixed columns at an offset of the fixed area, variable ones
// at a position of the variable offset table. Booleans take no room: their value is their bit
// of the null mask.
struct TableLayout {
  std::vector<std::uint16_t> fixedOffset;  // per column; 0 for variable columns and booleans
  std::vector<std::uint16_t> varIndex;     // per column; for fixed ones the variable columns
                                           // before them, as the engine writes it
  std::vector<bool> fixed;
  std::uint16_t fixedSize = 0;
  std::uint16_t varCount = 0;
};

[[nodiscard]] TableLayout layoutOf(const TableSchema& table);

// A column value as the row stores it: little-endian numbers, text in the code page. A boolean
// is one byte, 0 or 1.
struct Field {
  bool null = true;
  std::string bytes;

  static Field none() { return {}; }
  static Field ofLong(std::int32_t value);
  static Field ofShort(std::int16_t value);
  static Field ofDouble(double value);
  static Field ofBool(bool value);
  static Field ofBytes(std::string_view bytes) { return {false, std::string(bytes)}; }
};

// The bytes of one row (Jet 3 layout: 1-byte offsets and the jump table).
[[nodiscard]] std::string packRow(const Format& format, const TableSchema& table,
                                  const TableLayout& layout, const std::vector<Field>& fields);

// Fills one data page with rows, from the end of the page down.
class DataPageBuilder {
 public:
  DataPageBuilder(const Format& format, std::uint32_t tableDefinitionPage);

  // Room for a row of `rowSize` bytes after `entries` more rows of `bytes` bytes in all.
  [[nodiscard]] bool fits(std::size_t rowSize, std::size_t entries = 0,
                          std::size_t bytes = 0) const;
  // Returns the row's number on the page. REQUIRES: fits(row.size()).
  std::uint8_t add(std::string_view row);
  // Adds a row as the engine leaves it once deleted: `flags` holds the deleted flag and maybe
  // the lookup flag; `row` is what is left of its bytes, nothing once their space was reused.
  // REQUIRES: fits(row.size()).
  void addDeleted(std::string_view row, std::uint16_t flags);
  [[nodiscard]] std::uint32_t rowCount() const { return rowCount_; }
  [[nodiscard]] std::size_t freeSpace() const;
  // The page bytes; the builder starts a new empty page.
  std::string take();

 private:
  const Format& format_;
  std::uint32_t tableDefinitionPage_;
  std::string page_;
  std::uint32_t rowCount_ = 0;
  std::uint32_t dataStart_;  // lowest byte used by rows
};

// Hands out page numbers, from the end of the file on.
class PageAllocator {
 public:
  explicit PageAllocator(std::uint32_t next) : next_(next) {}
  // The first of `count` consecutive new pages.
  std::uint32_t take(std::uint32_t count = 1);
  // The number of pages handed out so far, the first ones included.
  [[nodiscard]] std::uint32_t end() const { return next_; }

 private:
  std::uint32_t next_;
};

// Pages of a usage map, ascending.
using PageList = std::vector<std::uint32_t>;

// Bitmap pages of indirect usage maps, to be written with the rest: (page number, bytes).
using MapPages = std::vector<std::pair<std::uint32_t, std::string>>;

// A usage map row saying which pages a table or an index owns. When the inline form (a start
// page and a bitmap of 8 * usageMapSize pages) cannot reach them all, the row lists bitmap
// pages instead, taken from `allocator` and added to `mapPages`. Throws WriteError when the
// pages lie beyond the reach of the indirect form.
[[nodiscard]] std::string encodeUsageMap(const Format& format, const PageList& pages,
                                         PageAllocator& allocator, MapPages& mapPages);

// The database's own map, whose bits mark free pages: of a file of `end` pages none is free,
// and the pages past its end, as far as the map reaches, are. The indirect form, for files
// longer than the inline form reaches, has its bitmap pages at `indirectFirst` onwards
// (freePageMapPagesNeeded of them, counted in `end`).
[[nodiscard]] std::string encodeFreePageMap(const Format& format, std::uint32_t end,
                                            std::uint32_t indirectFirst, MapPages& mapPages);
[[nodiscard]] std::uint32_t freePageMapPagesNeeded(const Format& format, std::uint32_t end);

// The pages of one index tree: its root, and all of them for its usage map.
struct IndexPages {
  std::uint32_t root = 0;
  PageList pages;
};

// How many pages the indirect usage maps reach: a larger file cannot be mapped.
[[nodiscard]] std::uint32_t usageMapReach(const Format& format);

// What a table definition says beyond its schema.
struct RealIndexState {
  std::uint32_t usageMap = 0;  // row pointer
  std::uint32_t rootPage = 0;
};
struct LongValueMaps {
  std::uint16_t column;
  std::uint32_t ownedPages;  // row pointers
  std::uint32_t freePages;
};
struct TableState {
  std::uint32_t rowCount = 0;
  std::uint32_t autoNumber = 0;  // the last number given
  std::uint32_t ownedPages = 0;  // row pointers to usage maps
  std::uint32_t freePages = 0;
  std::vector<RealIndexState> indexes;
  std::vector<LongValueMaps> longValues;
};

// The table definition page. Throws WriteError when it does not fit on one page.
[[nodiscard]] std::string encodeTableDefinition(const Format& format, const TableSchema& table,
                                                const TableState& state);

// Little-endian stores into a byte string.
void putU16(std::string& bytes, std::size_t offset, std::uint16_t value);
void putU32(std::string& bytes, std::size_t offset, std::uint32_t value);
void appendU16(std::string& bytes, std::uint16_t value);
void appendU32(std::string& bytes, std::uint32_t value);

// Usage map rows, gathered on pages of their own (data pages of no table).
class UsageMapSink {
 public:
  UsageMapSink(const Format& format, PageFile& file, PageAllocator& allocator);

  // Stores the map of `pages` and returns the row pointer of its row.
  std::uint32_t add(const PageList& pages);
  // Writes the last page of rows and the bitmap pages of indirect maps.
  void finish();

 private:
  const Format& format_;
  PageFile& file_;
  PageAllocator& allocator_;
  DataPageBuilder rows_;
  std::uint32_t page_ = 0;
  MapPages bitmaps_;
};

// The rows of one table on consecutive data pages, then its definition. Nothing else may take
// pages between the first add() and closeData().
//
// With `deletedRows`, each data page also holds deleted lookup rows between its live ones, as
// the original engine leaves them once rows that had moved are deleted: before live row 1, one
// that keeps its pointer, which names no page of the file; before live row 2, one of no bytes
// (its offset that of the row before); before live row 3, five of no bytes. slotOf() gives where
// a live row lands.
class TableWriter {
 public:
  TableWriter(const Format& format, PageFile& file, PageAllocator& allocator, TableSchema table,
              std::uint32_t definitionPage, bool deletedRows = false);

  struct RowPointer {
    std::uint32_t page;
    std::uint8_t row;
  };
  RowPointer add(const std::vector<Field>& fields);
  RowPointer addPacked(std::string_view row);
  void closeData();

  [[nodiscard]] const TableSchema& table() const { return table_; }
  [[nodiscard]] const TableLayout& layout() const { return layout_; }
  [[nodiscard]] std::uint32_t definitionPage() const { return definitionPage_; }
  [[nodiscard]] std::uint32_t rowCount() const { return rowCount_; }
  [[nodiscard]] const PageList& dataPages() const { return dataPages_; }
  // Live rows on each data page, in page order.
  [[nodiscard]] const std::vector<std::uint8_t>& rowsPerPage() const { return rowsPerPage_; }
  // The row number on its page of the page's live row `liveRow`.
  [[nodiscard]] std::uint8_t slotOf(std::uint32_t liveRow) const;

  // Writes the definition, with the maps of the data pages and of the index pages (`indexes`,
  // in the order of the table's indexes).
  void finish(UsageMapSink& maps, const std::vector<IndexPages>& indexes, std::uint32_t autoNumber);

 private:
  void flushPage();
  struct Deleted {
    std::string bytes;
    std::uint16_t flags;
  };
  // The deleted rows that go before the page's live row `liveRow`.
  [[nodiscard]] std::vector<Deleted> deletedBefore(std::uint32_t liveRow) const;

  const Format& format_;
  PageFile& file_;
  PageAllocator& allocator_;
  TableSchema table_;
  TableLayout layout_;
  std::uint32_t definitionPage_;
  bool deletedRows_;
  DataPageBuilder page_;
  std::uint32_t liveOnPage_ = 0;
  std::uint32_t pageNumber_ = 0;
  std::uint32_t rowCount_ = 0;
  std::size_t smallestRow_ = 0;
  PageList dataPages_;
  PageList pagesWithRoom_;
  std::vector<std::uint8_t> rowsPerPage_;
};

}  // namespace orbelind::jet::detail
