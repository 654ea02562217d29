#include "jet/table_definition.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "jet/chain_links.h"
#include "jet/file.h"
#include "platform/text.h"

namespace orbelind::jet {

std::string nameKey(std::string_view name) {
  return platform::Text::upper(name);
}

std::optional<std::size_t> TableDefinition::findColumn(std::string_view wanted) const {
  const std::string key = nameKey(wanted);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (nameKey(columns[i].name) == key) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> TableDefinition::findIndex(std::string_view wanted) const {
  const std::string key = nameKey(wanted);
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (nameKey(indexes[i].name) == key) return i;
  }
  return std::nullopt;
}

namespace detail {
namespace {

// The definition's pages joined: the first page whole, then each continuation page from its
// continuation offset on.
std::vector<std::uint8_t> joinDefinitionPages(const File& file, std::uint32_t first,
                                              PageCounter& counter) {
  const Format& format = file.format();
  const PageStore& pages = file.pages();
  Region page = pages.typedPage(first, PageType::kTableDefinition, "a table definition", counter,
                                std::nullopt);
  std::vector<std::uint8_t> joined(page.data(), page.data() + page.size());
  std::uint32_t previous = first;
  std::uint32_t next = page.u32(format.tdefNextPageOffset);
  // A page met again makes the chain a loop; it is told before the page is joined.
  ChainLinks seen(pages.pageCount());
  (void)seen.insert(first);
  while (next != 0) {
    page = pages.typedPage(next, PageType::kTableDefinition, "a table definition page", counter,
                           previous);
    if (!seen.insert(next)) pages.fail(first, "table definition pages form a loop");
    joined.insert(joined.end(), page.data() + format.tdefContinuationOffset,
                  page.data() + page.size());
    previous = next;
    next = page.u32(format.tdefNextPageOffset);
  }
  return joined;
}

std::string readName(const File& file, const Region& def, std::size_t& offset) {
  const Format& format = file.format();
  const std::size_t length = format.nameLengthSize == 1 ? def.u8(offset) : def.u16(offset);
  offset += format.nameLengthSize;
  if (length > std::size_t{format.maxNameLength} * 2)
    def.fail("a name is longer than names may be");
  const auto bytes = def.bytes(offset, length);
  offset += length;
  return file.text().decode(bytes);
}

// Counts read from the file size allocations: each is checked against the bytes it needs.
void requireRecords(const Region& def, std::size_t offset, std::uint64_t count,
                    std::size_t recordSize, const char* what) {
  if (count * recordSize > def.size() - std::min(offset, def.size())) {
    def.fail(std::to_string(count) + " " + what + " do not fit in the table definition");
  }
}

}  // namespace

TableDefinition readTableDefinition(const File& file, std::uint32_t page, std::string name,
                                    PageCounter& counter) {
  const Format& format = file.format();
  const std::vector<std::uint8_t> joined = joinDefinitionPages(file, page, counter);
  const Region def(&file.pages(), page, "table definition", joined.data(), joined.size());

  TableDefinition table;
  table.name = std::move(name);
  table.page = page;
  table.rowCount = def.u32(format.tdefRowCountOffset);
  table.tableType = def.u8(format.tdefTableTypeOffset);
  table.maxColumns = def.u16(format.tdefMaxColumnsOffset);
  table.varColumnCount = def.u16(format.tdefVarColumnCountOffset);
  const std::uint16_t columnCount = def.u16(format.tdefColumnCountOffset);
  const std::uint32_t logicalCount = def.u32(format.tdefLogicalIndexCountOffset);
  const std::uint32_t realCount = def.u32(format.tdefRealIndexCountOffset);
  table.ownedPages = def.u32(format.tdefOwnedPagesOffset);
  if (columnCount > table.maxColumns) {
    def.fail("the table has " + std::to_string(columnCount) + " columns but rows hold at most " +
             std::to_string(table.maxColumns));
  }

  std::size_t offset = format.tdefIndexStatsOffset;
  requireRecords(def, offset, realCount, format.indexStatsSize, "index statistics");
  offset += std::size_t{realCount} * format.indexStatsSize;

  requireRecords(def, offset, columnCount, format.columnRecordSize, "column records");
  table.columns.resize(columnCount);
  for (Column& column : table.columns) {
    const Region record = def.sub(offset, format.columnRecordSize, "column record");
    column.typeCode = record.u8(format.columnTypeOffset);
    column.type = static_cast<ColumnType>(column.typeCode);
    column.number = record.u16(format.columnNumberOffset);
    column.varIndex = record.u16(format.columnVarIndexOffset);
    column.id = record.u16(format.columnIdOffset);
    column.sortOrder = record.u16(format.columnSortOrderOffset);
    if (format.columnCodePageOffset != 0) {
      column.codePage = record.u16(format.columnCodePageOffset);
    }
    column.precision = record.u8(format.columnPrecisionOffset);
    column.scale = record.u8(format.columnScaleOffset);
    column.flags = record.u8(format.columnFlagsOffset);
    column.fixedOffset = record.u16(format.columnFixedOffsetOffset);
    column.length = record.u16(format.columnLengthOffset);
    offset += format.columnRecordSize;
  }
  for (Column& column : table.columns)
    column.name = readName(file, def, offset);

  struct RealIndex {
    std::vector<IndexColumn> columns;
    std::uint32_t rootPage = 0;
    std::uint8_t flags = 0;
  };
  requireRecords(def, offset, realCount, format.realIndexRecordSize, "real index records");
  std::vector<RealIndex> reals(realCount);
  for (RealIndex& real : reals) {
    const Region record = def.sub(offset, format.realIndexRecordSize, "index record");
    for (int slot = 0; slot < kIndexColumnSlots; ++slot) {
      const std::size_t at = format.realIndexColumnsOffset + static_cast<std::size_t>(slot) * 3;
      const std::uint16_t number = record.u16(at);
      if (number == kIndexColumnUnused) continue;
      std::optional<std::size_t> position;
      for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].number == number) position = i;
      }
      if (!position) {
        def.fail("an index names column number " + std::to_string(number) +
                 ", which the table does not have");
      }
      real.columns.push_back({*position, record.u8(at + 2) == kIndexColumnAscending});
    }
    real.rootPage = record.u32(format.realIndexRootPageOffset);
    real.flags = record.u8(format.realIndexFlagsOffset);
    offset += format.realIndexRecordSize;
  }

  requireRecords(def, offset, logicalCount, format.logicalIndexRecordSize, "index records");
  table.indexes.resize(logicalCount);
  for (Index& index : table.indexes) {
    const Region record = def.sub(offset, format.logicalIndexRecordSize, "index record");
    index.realIndex = record.u32(format.logicalIndexRealIndexOffset);
    index.kind = record.u8(format.logicalIndexKindOffset);
    if (index.realIndex >= reals.size()) {
      def.fail("an index names real index " + std::to_string(index.realIndex) + " of " +
               std::to_string(reals.size()));
    }
    const RealIndex& real = reals[index.realIndex];
    index.columns = real.columns;
    index.rootPage = real.rootPage;
    index.flags = real.flags;
    offset += format.logicalIndexRecordSize;
  }
  for (Index& index : table.indexes)
    index.name = readName(file, def, offset);
  return table;
}

}  // namespace detail
}  // namespace orbelind::jet
