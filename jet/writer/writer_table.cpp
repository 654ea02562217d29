#include "jet/writer/writer_table.h"

#include <algorithm>
#include <cstring>

#include "jet/writer/writer.h"

namespace orbelind::jet::detail {
namespace {

bool isFixed(const ColumnSchema& column) {
  return (column.flags & kColumnFixedLength) != 0;
}

bool isLongValue(ColumnType type) {
  return type == ColumnType::kMemo || type == ColumnType::kOle;
}

}  // namespace

void putU16(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

void putU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void appendU16(std::string& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<char>(value & 0xFF));
  bytes.push_back(static_cast<char>(value >> 8));
}

void appendU32(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

Field Field::ofLong(std::int32_t value) {
  std::string bytes;
  appendU32(bytes, static_cast<std::uint32_t>(value));
  return {false, bytes};
}

Field Field::ofShort(std::int16_t value) {
  std::string bytes;
  appendU16(bytes, static_cast<std::uint16_t>(value));
  return {false, bytes};
}

Field Field::ofDouble(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::string bytes;
  appendU32(bytes, static_cast<std::uint32_t>(bits));
  appendU32(bytes, static_cast<std::uint32_t>(bits >> 32));
  return {false, bytes};
}

Field Field::ofBool(bool value) {
  return {false, std::string(1, value ? '\1' : '\0')};
}

TableLayout layoutOf(const TableSchema& table) {
  TableLayout layout;
  for (const ColumnSchema& column : table.columns) {
    const bool fixed = isFixed(column);
    layout.fixed.push_back(fixed);
    layout.varIndex.push_back(layout.varCount);
    if (fixed) {
      layout.fixedOffset.push_back(fixedValueSize(column.type) == 0 ? 0 : layout.fixedSize);
      layout.fixedSize = static_cast<std::uint16_t>(layout.fixedSize + fixedValueSize(column.type));
    } else {
      layout.fixedOffset.push_back(0);
      ++layout.varCount;
    }
  }
  return layout;
}

std::string packRow(const Format& format, const TableSchema& table, const TableLayout& layout,
                    const std::vector<Field>& fields) {
  const std::size_t columns = table.columns.size();
  std::string row(1 + std::size_t{layout.fixedSize}, '\0');
  row[0] = static_cast<char>(columns);
  std::string nullMask((columns + 7) / 8, '\0');
  std::vector<std::size_t> varStart(layout.varCount + 1, 0);

  for (std::size_t c = 0; c < columns; ++c) {
    const Field& field = fields[c];
    const bool present = table.columns[c].type == ColumnType::kBoolean
                             ? !field.null && field.bytes == "\1"
                             : !field.null;
    if (present) nullMask[c / 8] = static_cast<char>(nullMask[c / 8] | (1 << (c % 8)));
    if (layout.fixed[c] && !field.null && table.columns[c].type != ColumnType::kBoolean) {
      std::memcpy(row.data() + 1 + layout.fixedOffset[c], field.bytes.data(),
                  std::min<std::size_t>(field.bytes.size(), fixedValueSize(table.columns[c].type)));
    }
  }
  if (layout.varCount == 0) return row + nullMask;

  for (std::size_t c = 0; c < columns; ++c) {
    if (layout.fixed[c]) continue;
    varStart[layout.varIndex[c]] = row.size();
    if (!fields[c].null) row += fields[c].bytes;
  }
  const std::size_t eod = row.size();
  varStart[layout.varCount] = eod;

  // Offsets are single bytes; the jump table names, for each 256-byte boundary, the first entry
  // of the offset table (the end-of-data entry counted) at or past it. Its length follows from
  // the length of the whole row, so it may need one more entry than the offsets do: that one
  // is a dummy 0xFF.
  const std::size_t n = layout.varCount;
  const std::size_t jumps = eod / 256;
  std::size_t slots = jumps;
  while (slots != (eod + n + 1 + nullMask.size() + slots) / 256)
    ++slots;
  if (slots > jumps + 1 || row.size() + 1 + n + slots + 1 + nullMask.size() > format.maxRowSize) {
    throw WriteError("a row of " + table.name + " is too long for a data page");
  }
  row.push_back(static_cast<char>(eod & 0xFF));
  for (std::size_t i = n; i-- > 0;)
    row.push_back(static_cast<char>(varStart[i] & 0xFF));
  if (slots > jumps) row.push_back(static_cast<char>(0xFF));
  for (std::size_t k = jumps; k >= 1; --k) {
    std::size_t first = 0;
    while (varStart[first] < 256 * k)
      ++first;
    row.push_back(static_cast<char>(first));
  }
  row.push_back(static_cast<char>(n));
  return row + nullMask;
}

DataPageBuilder::DataPageBuilder(const Format& format, std::uint32_t tableDefinitionPage)
    : format_(format),
      tableDefinitionPage_(tableDefinitionPage),
      page_(format.pageSize, '\0'),
      dataStart_(format.pageSize) {}

std::size_t DataPageBuilder::freeSpace() const {
  return dataStart_ - (format_.dataRowOffsetsOffset + format_.rowOffsetSize * rowCount_);
}

bool DataPageBuilder::fits(std::size_t rowSize, std::size_t entries, std::size_t bytes) const {
  return rowCount_ + entries < format_.maxRowsPerDataPage &&
         rowSize + bytes + format_.rowOffsetSize * (entries + 1) <= freeSpace();
}

std::uint8_t DataPageBuilder::add(std::string_view row) {
  dataStart_ -= static_cast<std::uint32_t>(row.size());
  std::memcpy(page_.data() + dataStart_, row.data(), row.size());
  putU16(page_, format_.dataRowOffsetsOffset + format_.rowOffsetSize * rowCount_,
         static_cast<std::uint16_t>(dataStart_));
  return static_cast<std::uint8_t>(rowCount_++);
}

void DataPageBuilder::addDeleted(std::string_view row, std::uint16_t flags) {
  const std::size_t entry = format_.dataRowOffsetsOffset + format_.rowOffsetSize * rowCount_;
  add(row);
  putU16(page_, entry, static_cast<std::uint16_t>(dataStart_ | flags));
}

std::string DataPageBuilder::take() {
  page_[0] = static_cast<char>(PageType::kData);
  page_[1] = 1;
  putU16(page_, format_.dataFreeSpaceOffset, static_cast<std::uint16_t>(freeSpace()));
  putU32(page_, format_.dataTableDefinitionOffset, tableDefinitionPage_);
  putU16(page_, format_.dataRowCountOffset, static_cast<std::uint16_t>(rowCount_));
  std::string full(format_.pageSize, '\0');
  full.swap(page_);
  rowCount_ = 0;
  dataStart_ = format_.pageSize;
  return full;
}

std::uint32_t PageAllocator::take(std::uint32_t count) {
  const std::uint32_t first = next_;
  next_ += count;
  return first;
}

namespace {

std::uint32_t pagesPerBitmapPage(const Format& format) {
  return (format.pageSize - format.usageMapPageHeader) * 8;
}

std::uint32_t indirectSlots(const Format& format) {
  return (1 + 4 + format.usageMapSize - 1) / 4;
}

std::string bitmapPage(const Format& format) {
  std::string page(format.pageSize, '\0');
  page[0] = static_cast<char>(PageType::kUsageMap);
  page[1] = 1;
  return page;
}

void setBit(std::string& bytes, std::size_t first, std::uint32_t bit) {
  bytes[first + bit / 8] = static_cast<char>(bytes[first + bit / 8] | (1 << (bit % 8)));
}

}  // namespace

std::string encodeUsageMap(const Format& format, const PageList& pages, PageAllocator& allocator,
                           MapPages& mapPages) {
  std::string row(1 + 4 + format.usageMapSize, '\0');
  const std::uint32_t reach = format.usageMapSize * 8;
  // Inline: a start page, then one bit a page. The engine starts its maps at page 0; further
  // on, a start at a multiple of 8 keeps the bits aligned with the page numbers.
  const std::uint32_t start = pages.empty() || pages.back() < reach ? 0 : pages.front() / 8 * 8;
  if (pages.empty() || pages.back() - start < reach) {
    putU32(row, 1, start);
    for (const std::uint32_t page : pages)
      setBit(row, 5, page - start);
    return row;
  }
  row[0] = 1;
  const std::uint32_t perPage = pagesPerBitmapPage(format);
  if (pages.back() / perPage >= indirectSlots(format)) {
    throw WriteError("the catalogue is too large for the usage maps of a Jet 3 file");
  }
  std::size_t next = 0;
  while (next < pages.size()) {
    const std::uint32_t slot = pages[next] / perPage;
    std::string page = bitmapPage(format);
    for (; next < pages.size() && pages[next] / perPage == slot; ++next) {
      setBit(page, format.usageMapPageHeader, pages[next] % perPage);
    }
    const std::uint32_t number = allocator.take();
    putU32(row, 1 + std::size_t{slot} * 4, number);
    mapPages.emplace_back(number, std::move(page));
  }
  return row;
}

std::uint32_t usageMapReach(const Format& format) {
  return indirectSlots(format) * pagesPerBitmapPage(format);
}

std::uint32_t freePageMapPagesNeeded(const Format& format, std::uint32_t end) {
  if (end <= format.usageMapSize * 8) return 0;
  const std::uint32_t perPage = pagesPerBitmapPage(format);
  return (end + perPage - 1) / perPage;
}

std::string encodeFreePageMap(const Format& format, std::uint32_t end, std::uint32_t indirectFirst,
                              MapPages& mapPages) {
  std::string row(1 + 4 + format.usageMapSize, '\0');
  const std::uint32_t reach = format.usageMapSize * 8;
  const std::uint32_t needed = freePageMapPagesNeeded(format, end);
  if (needed == 0) {
    for (std::uint32_t page = end; page < reach; ++page)
      setBit(row, 5, page);
    return row;
  }
  if (needed > indirectSlots(format)) {
    throw WriteError("the catalogue is too large for the usage maps of a Jet 3 file");
  }
  row[0] = 1;
  const std::uint32_t perPage = pagesPerBitmapPage(format);
  for (std::uint32_t slot = 0; slot < needed; ++slot) {
    std::string page = bitmapPage(format);
    for (std::uint32_t bit = 0; bit < perPage; ++bit) {
      if (slot * perPage + bit >= end) setBit(page, format.usageMapPageHeader, bit);
    }
    putU32(row, 1 + std::size_t{slot} * 4, indirectFirst + slot);
    mapPages.emplace_back(indirectFirst + slot, std::move(page));
  }
  return row;
}

std::string encodeTableDefinition(const Format& format, const TableSchema& table,
                                  const TableState& state) {
  const TableLayout layout = layoutOf(table);
  const auto columns = static_cast<std::uint16_t>(table.columns.size());
  const auto indexes = static_cast<std::uint32_t>(table.indexes.size());

  std::string page(format.tdefIndexStatsOffset, '\0');
  page[0] = static_cast<char>(PageType::kTableDefinition);
  page[1] = 1;
  page[format.tdefSignatureOffset] = static_cast<char>(kTableDefinitionTag[0]);
  page[format.tdefSignatureOffset + 1] = static_cast<char>(kTableDefinitionTag[1]);
  putU32(page, format.tdefNextPageOffset, 0);
  putU32(page, format.tdefRowCountOffset, state.rowCount);
  putU32(page, format.tdefAutoNumberOffset, state.autoNumber);
  page[format.tdefTableTypeOffset] = static_cast<char>(table.tableType);
  putU16(page, format.tdefMaxColumnsOffset, columns);
  putU16(page, format.tdefVarColumnCountOffset, layout.varCount);
  putU16(page, format.tdefColumnCountOffset, columns);
  putU32(page, format.tdefLogicalIndexCountOffset, indexes);
  putU32(page, format.tdefRealIndexCountOffset, indexes);
  putU32(page, format.tdefOwnedPagesOffset, state.ownedPages);
  putU32(page, format.tdefFreePagesOffset, state.freePages);

  // The engine keeps two row counts a real index; both are statistics.
  for (std::uint32_t i = 0; i < indexes; ++i) {
    appendU32(page, state.rowCount);
    appendU32(page, state.rowCount);
  }

  for (std::uint16_t c = 0; c < columns; ++c) {
    const ColumnSchema& column = table.columns[c];
    std::string record(format.columnRecordSize, '\0');
    record[format.columnTypeOffset] = static_cast<char>(column.type);
    putU16(record, format.columnNumberOffset, c);
    putU16(record, format.columnVarIndexOffset, layout.varIndex[c]);
    putU16(record, format.columnIdOffset, c);
    // The word between the id and the sort order: 1 in every file the engine wrote that we
    // know of.
    putU16(record, format.columnIdOffset + 2, 1);
    putU16(record, format.columnSortOrderOffset, 0x0409);
    putU16(record, format.columnCodePageOffset, 1252);
    record[format.columnFlagsOffset] = static_cast<char>(column.flags);
    putU16(record, format.columnFixedOffsetOffset, layout.fixedOffset[c]);
    putU16(record, format.columnLengthOffset, column.length);
    page += record;
  }
  for (const ColumnSchema& column : table.columns) {
    page.push_back(static_cast<char>(column.name.size()));
    page += column.name;
  }

  for (std::uint32_t i = 0; i < indexes; ++i) {
    const IndexSchema& index = table.indexes[i];
    std::string record(format.realIndexRecordSize, '\0');
    for (int slot = 0; slot < kIndexColumnSlots; ++slot) {
      const std::size_t at = format.realIndexColumnsOffset + 3 * static_cast<std::size_t>(slot);
      if (static_cast<std::size_t>(slot) < index.columns.size()) {
        putU16(record, at, index.columns[slot].column);
        record[at + 2] =
            static_cast<char>(index.columns[slot].ascending ? kIndexColumnAscending : 0);
      } else {
        putU16(record, at, kIndexColumnUnused);
      }
    }
    putU32(record, format.realIndexUsageMapOffset, state.indexes[i].usageMap);
    putU32(record, format.realIndexRootPageOffset, state.indexes[i].rootPage);
    record[format.realIndexFlagsOffset] = static_cast<char>(index.flags);
    page += record;
  }

  // Logical indexes come in the order of their names, as the engine lists them; each keeps
  // the number of its real index.
  std::vector<std::uint32_t> order(indexes);
  for (std::uint32_t i = 0; i < indexes; ++i)
    order[i] = i;
  const auto folded = [&](std::uint32_t i) {
    std::string name = table.indexes[i].name;
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return folded(a) < folded(b); });
  for (const std::uint32_t i : order) {
    std::string record(format.logicalIndexRecordSize, '\0');
    putU32(record, format.logicalIndexNumberOffset, i);
    putU32(record, format.logicalIndexRealIndexOffset, i);
    putU32(record, format.logicalIndexRelatedIndexOffset, 0xFFFFFFFFU);
    // What the engine writes in the cascade bytes of an index that is no foreign key.
    record[format.logicalIndexCascadeUpdatesOffset] = 4;
    record[format.logicalIndexCascadeDeletesOffset] = 4;
    record[format.logicalIndexKindOffset] = static_cast<char>(table.indexes[i].kind);
    page += record;
  }
  for (const std::uint32_t i : order) {
    page.push_back(static_cast<char>(table.indexes[i].name.size()));
    page += table.indexes[i].name;
  }

  for (const LongValueMaps& maps : state.longValues) {
    appendU16(page, maps.column);
    appendU32(page, maps.ownedPages);
    appendU32(page, maps.freePages);
  }
  appendU16(page, 0xFFFF);

  // The length field counts from the end of the page header, and the definition ends with
  // eight bytes of zeros.
  putU32(page, format.tdefLengthOffset, static_cast<std::uint32_t>(page.size()));
  page.append(8, '\0');
  if (page.size() > format.pageSize) {
    throw WriteError("the definition of table " + table.name + " does not fit on one page");
  }
  page.resize(format.pageSize, '\0');
  for (const ColumnSchema& column : table.columns) {
    if (isLongValue(column.type) && std::none_of(state.longValues.begin(), state.longValues.end(),
                                                 [&](const LongValueMaps& maps) {
                                                   return table.columns[maps.column].name ==
                                                          column.name;
                                                 })) {
      throw WriteError("long value column " + column.name + " has no usage maps");
    }
  }
  return page;
}

}  // namespace orbelind::jet::detail

namespace orbelind::jet::detail {

UsageMapSink::UsageMapSink(const Format& format, PageFile& file, PageAllocator& allocator)
    : format_(format), file_(file), allocator_(allocator), rows_(format, 0) {}

std::uint32_t UsageMapSink::add(const PageList& pages) {
  const std::string row = encodeUsageMap(format_, pages, allocator_, bitmaps_);
  if (rows_.rowCount() > 0 && !rows_.fits(row.size())) {
    file_.write(page_, rows_.take());
  }
  if (rows_.rowCount() == 0) page_ = allocator_.take();
  const std::uint8_t number = rows_.add(row);
  return makeRowPointer(page_, number);
}

void UsageMapSink::finish() {
  if (rows_.rowCount() > 0) file_.write(page_, rows_.take());
  for (const auto& [number, bytes] : bitmaps_)
    file_.write(number, bytes);
  bitmaps_.clear();
}

TableWriter::TableWriter(const Format& format, PageFile& file, PageAllocator& allocator,
                         TableSchema table, std::uint32_t definitionPage, bool deletedRows)
    : format_(format),
      file_(file),
      allocator_(allocator),
      table_(std::move(table)),
      layout_(layoutOf(table_)),
      definitionPage_(definitionPage),
      deletedRows_(deletedRows),
      page_(format, definitionPage) {
  smallestRow_ =
      packRow(format_, table_, layout_, std::vector<Field>(table_.columns.size())).size();
}

TableWriter::RowPointer TableWriter::add(const std::vector<Field>& fields) {
  return addPacked(packRow(format_, table_, layout_, fields));
}

std::vector<TableWriter::Deleted> TableWriter::deletedBefore(std::uint32_t liveRow) const {
  if (!deletedRows_) return {};
  const auto deleted = static_cast<std::uint16_t>(format_.rowDeletedFlag | format_.rowLookupFlag);
  switch (liveRow) {
    case 1:
      return {{std::string(4, '\xFF'), deleted}};
    case 2:
      return {{"", deleted}};
    case 3:
      return std::vector<Deleted>(5, {"", deleted});
    default:
      return {};
  }
}

std::uint8_t TableWriter::slotOf(std::uint32_t liveRow) const {
  std::uint32_t slot = liveRow;
  if (deletedRows_) {
    for (std::uint32_t before = 1; before <= std::min(liveRow, 3U); ++before)
      slot += static_cast<std::uint32_t>(deletedBefore(before).size());
  }
  return static_cast<std::uint8_t>(slot);
}

TableWriter::RowPointer TableWriter::addPacked(std::string_view row) {
  const auto room = [&](std::uint32_t liveRow) {
    const std::vector<Deleted> deleted = deletedBefore(liveRow);
    std::size_t bytes = 0;
    for (const Deleted& d : deleted)
      bytes += d.bytes.size();
    return page_.fits(row.size(), deleted.size(), bytes);
  };
  if (page_.rowCount() > 0 && !room(liveOnPage_)) flushPage();
  if (page_.rowCount() == 0) pageNumber_ = allocator_.take();
  for (const Deleted& d : deletedBefore(liveOnPage_))
    page_.addDeleted(d.bytes, d.flags);
  const std::uint8_t number = page_.add(row);
  ++liveOnPage_;
  ++rowCount_;
  return {pageNumber_, number};
}

void TableWriter::flushPage() {
  if (page_.fits(smallestRow_)) pagesWithRoom_.push_back(pageNumber_);
  dataPages_.push_back(pageNumber_);
  rowsPerPage_.push_back(static_cast<std::uint8_t>(liveOnPage_));
  liveOnPage_ = 0;
  file_.write(pageNumber_, page_.take());
}

void TableWriter::closeData() {
  if (page_.rowCount() > 0) flushPage();
}

void TableWriter::finish(UsageMapSink& maps, const std::vector<IndexPages>& indexes,
                         std::uint32_t autoNumber) {
  closeData();
  TableState state;
  state.rowCount = rowCount_;
  state.autoNumber = autoNumber;
  state.ownedPages = maps.add(dataPages_);
  state.freePages = maps.add(pagesWithRoom_);
  for (const IndexPages& index : indexes)
    state.indexes.push_back({maps.add(index.pages), index.root});
  for (std::size_t c = 0; c < table_.columns.size(); ++c) {
    if (isLongValue(table_.columns[c].type)) {
      // The table holds no long values: both maps are empty.
      const std::uint32_t owned = maps.add({});
      state.longValues.push_back({static_cast<std::uint16_t>(c), owned, maps.add({})});
    }
  }
  file_.write(definitionPage_, encodeTableDefinition(format_, table_, state));
}

}  // namespace orbelind::jet::detail
