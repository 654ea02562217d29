#include "jet/writer/writer.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jet/format.h"
#include "jet/index_key.h"
#include "jet/writer/writer_catalogue.h"
#include "jet/writer/writer_file.h"
#include "jet/writer/writer_index.h"
#include "jet/writer/writer_table.h"
#include "platform/text.h"

namespace orbelind::jet {
namespace {

using detail::Field;
using detail::IndexPages;
using detail::IndexTreeBuilder;
using detail::PageAllocator;
using detail::TableWriter;
using detail::UsageMapSink;

// Pages 0 to 6 are laid out before any row: the database definition, the map of free pages,
// the four system table definitions (MSysObjects always on page 2) and the definition of the
// host's table, which every one of its data and index pages names.
constexpr detail::DefinitionPages kDefinitions{kCatalogueTableDefinitionPage, 3, 4, 5, 6};
constexpr std::uint32_t kFirstFreePage = 7;

// The text in the code page, or why the column cannot hold it.
std::string textOf(std::string_view column, const std::string& value, std::size_t limit) {
  std::optional<std::string> bytes = platform::utf8ToWindows1252(value);
  if (!bytes) {
    throw WriteError(std::string(column) + " \"" + value +
                     "\" has a character that Windows-1252 cannot hold");
  }
  if (bytes->size() > limit) {
    throw WriteError(std::string(column) + " is longer than " + std::to_string(limit) +
                     " characters (" + std::to_string(bytes->size()) + ")");
  }
  return std::move(*bytes);
}

// An entry in the making for a table small enough to sort in memory.
struct KeyedRow {
  std::string key;
  TableWriter::RowPointer row;
};

IndexPages writeIndex(const Format& format, detail::PageFile& file, PageAllocator& allocator,
                      std::uint32_t definitionPage, std::vector<KeyedRow> entries) {
  std::sort(entries.begin(), entries.end(), [](const KeyedRow& a, const KeyedRow& b) {
    if (a.key != b.key) return a.key < b.key;
    return std::pair(a.row.page, a.row.row) < std::pair(b.row.page, b.row.row);
  });
  IndexTreeBuilder tree(format, file, allocator, definitionPage);
  for (const KeyedRow& entry : entries)
    tree.add(entry.key, entry.row.page, entry.row.row);
  return tree.finish();
}

// Why rows that would take more than `mostBytes` are refused.
std::string tooBig(const std::string& target, std::uint64_t mostBytes) {
  return target +
         ": too many rows for a Jet 3 file, which holds at most 1 GB (the file would pass " +
         std::to_string(mostBytes) + " bytes)";
}

std::string nameKey(const std::string& name) {
  return encodeGeneralTextKey(platform::windows1252ToUtf8(name), true).bytes;
}

}  // namespace

double oleDateNow() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return static_cast<double>(seconds) / 86400.0 + 25569.0;
}

struct CatalogueWriter::State {
  State(std::string target, CatalogueWriterOptions chosen)
      : options(chosen),
        file(std::move(target), format.pageSize, chosen.replaceExisting),
        allocator(kFirstFreePage),
        table(format, file, allocator, detail::catalogueTable(), kDefinitions.catalogue,
              chosen.deletedRows) {}

  void finish();
  void writeSystemTables(UsageMapSink& maps);
  IndexPages writeTitreIndex();
  IndexPages writePrimaryKey();

  const Format& format = kJet3;
  CatalogueWriterOptions options;
  detail::PageFile file;
  PageAllocator allocator;
  TableWriter table;
  // Titles are kept once each: rows hold the number of theirs (0 for a null title), which is
  // all the title index needs to sort them.
  std::unordered_map<std::string, std::uint32_t> titleNumbers;
  std::vector<std::string> titles = {std::string()};  // UTF-8, by number
  std::vector<std::uint32_t> rowTitles;
  bool broken = false;
  bool finished = false;
};

CatalogueWriter::CatalogueWriter(std::string target, CatalogueWriterOptions options)
    : state_(std::make_unique<State>(std::move(target), options)) {}

CatalogueWriter::~CatalogueWriter() = default;

std::uint32_t CatalogueWriter::rowCount() const {
  return state_->table.rowCount();
}

void CatalogueWriter::add(const CatalogueRow& row) {
  State& s = *state_;
  if (s.broken || s.finished) throw WriteError(s.file.target() + ": the writer is closed");
  std::vector<Field> fields(4);
  std::string titre;
  if (row.titre) titre = textOf(kTitreColumn, *row.titre, kTitreLength);
  if (row.reference) {
    fields[2] = Field::ofBytes(textOf(kReferenceColumn, *row.reference, kReferenceLength));
  }
  if (row.numart) fields[3] = Field::ofLong(*row.numart);
  if (s.table.rowCount() == static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      s.allocator.end() >= detail::usageMapReach(s.format)) {
    throw WriteError(s.file.target() + ": too many rows for a Jet 3 file");
  }
  // The data pages so far, and the page this row may open: the indexes, written at the end,
  // only add to them.
  if ((std::uint64_t{s.allocator.end()} + 1) * s.format.pageSize > s.options.mostBytes) {
    s.broken = true;
    throw WriteError(tooBig(s.file.target(), s.options.mostBytes) + " at row " +
                     std::to_string(s.table.rowCount() + 1));
  }
  fields[0] = Field::ofLong(static_cast<std::int32_t>(s.table.rowCount() + 1));
  if (row.titre) fields[1] = Field::ofBytes(titre);

  std::uint32_t number = 0;
  if (row.titre) {
    const auto [at, inserted] =
        s.titleNumbers.try_emplace(titre, static_cast<std::uint32_t>(s.titles.size()));
    if (inserted) s.titles.push_back(*row.titre);
    number = at->second;
  }
  try {
    s.table.add(fields);
    s.rowTitles.push_back(number);
  } catch (...) {
    s.broken = true;
    throw;
  }
}

void CatalogueWriter::finish() {
  State& s = *state_;
  if (s.broken || s.finished) throw WriteError(s.file.target() + ": the writer is closed");
  s.broken = true;  // until it has all gone through
  s.finish();
  s.broken = false;
  s.finished = true;
}

void CatalogueWriter::State::finish() {
  table.closeData();
  std::vector<IndexPages> indexes;
  indexes.push_back(writeTitreIndex());
  indexes.push_back(writePrimaryKey());

  UsageMapSink maps(format, file, allocator);
  table.finish(maps, indexes, table.rowCount());
  writeSystemTables(maps);
  maps.finish();

  // The map of free pages goes last: its bitmap pages, if it needs any, lengthen the file.
  std::uint32_t bitmaps = detail::freePageMapPagesNeeded(format, allocator.end());
  while (bitmaps != detail::freePageMapPagesNeeded(format, allocator.end() + bitmaps)) {
    bitmaps = detail::freePageMapPagesNeeded(format, allocator.end() + bitmaps);
  }
  const std::uint32_t firstBitmap = allocator.take(bitmaps);
  if (std::uint64_t{allocator.end()} * format.pageSize > options.mostBytes) {
    throw WriteError(tooBig(file.target(), options.mostBytes));
  }
  detail::MapPages bitmapPages;
  const std::string freeMap =
      detail::encodeFreePageMap(format, allocator.end(), firstBitmap, bitmapPages);
  for (const auto& [number, bytes] : bitmapPages)
    file.write(number, bytes);
  file.write(1, detail::freePageMapPage(format, freeMap));
  file.write(0, detail::databaseDefinitionPage(format));
  file.commit();
}

IndexPages CatalogueWriter::State::writeTitreIndex() {
  // Rank the distinct titles by key; titles whose keys are equal (case variants, mostly) share a
  // rank. Then a counting sort puts the rows in rank order, each rank in stored order.
  std::vector<std::string> keys(titles.size());
  keys[0] = std::string(1, static_cast<char>(kEntryAscendingNull));
  for (std::size_t t = 1; t < titles.size(); ++t) {
    keys[t] = encodeGeneralTextKey(titles[t], true).bytes;
  }
  std::vector<std::uint32_t> byKey(titles.size());
  std::iota(byKey.begin(), byKey.end(), 0U);
  std::sort(byKey.begin(), byKey.end(),
            [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  std::vector<std::uint32_t> rankOf(titles.size());
  std::vector<std::uint32_t> keyOfRank;
  for (std::size_t i = 0; i < byKey.size(); ++i) {
    if (i == 0 || keys[byKey[i]] != keys[byKey[i - 1]]) keyOfRank.push_back(byKey[i]);
    rankOf[byKey[i]] = static_cast<std::uint32_t>(keyOfRank.size() - 1);
  }

  std::vector<std::uint32_t> start(keyOfRank.size() + 1, 0);
  for (const std::uint32_t title : rowTitles)
    ++start[rankOf[title] + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<std::uint32_t> sorted(rowTitles.size());
  {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    std::size_t row = 0;
    const detail::PageList& pages = table.dataPages();
    for (std::size_t p = 0; p < pages.size(); ++p) {
      for (std::uint32_t r = 0; r < table.rowsPerPage()[p]; ++r, ++row) {
        sorted[next[rankOf[rowTitles[row]]]++] = makeRowPointer(pages[p], table.slotOf(r));
      }
    }
  }
  std::vector<std::uint32_t>().swap(rowTitles);

  IndexTreeBuilder tree(format, file, allocator, table.definitionPage());
  for (std::size_t rank = 0; rank < keyOfRank.size(); ++rank) {
    const std::string& key = keys[keyOfRank[rank]];
    for (std::uint32_t i = start[rank]; i < start[rank + 1]; ++i) {
      tree.add(key, rowPointerPage(sorted[i]), static_cast<std::uint8_t>(rowPointerRow(sorted[i])));
    }
  }
  return tree.finish();
}

IndexPages CatalogueWriter::State::writePrimaryKey() {
  // Rows were numbered in stored order, so stored order is key order.
  IndexTreeBuilder tree(format, file, allocator, table.definitionPage());
  std::int32_t id = 0;
  const detail::PageList& pages = table.dataPages();
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (std::uint32_t r = 0; r < table.rowsPerPage()[p]; ++r) {
      tree.add(encodeLongKey(++id, true), pages[p], table.slotOf(r));
    }
  }
  return tree.finish();
}

void CatalogueWriter::State::writeSystemTables(UsageMapSink& maps) {
  const double createdAt = options.createdAt;
  {
    TableWriter objects(format, file, allocator, detail::systemObjectsTable(), kDefinitions.objects,
                        options.deletedRows);
    std::vector<KeyedRow> byParentAndName;
    std::vector<KeyedRow> byId;
    for (const detail::CatalogueObject& object :
         detail::catalogueObjects(kDefinitions, table.table().name)) {
      const TableWriter::RowPointer row = objects.add(detail::objectFields(object, createdAt));
      byParentAndName.push_back({encodeLongKey(object.parentId, true) + nameKey(object.name), row});
      byId.push_back({encodeLongKey(object.id, true), row});
    }
    objects.closeData();
    std::vector<IndexPages> indexes;
    indexes.push_back(writeIndex(format, file, allocator, kDefinitions.objects, byParentAndName));
    indexes.push_back(writeIndex(format, file, allocator, kDefinitions.objects, byId));
    objects.finish(maps, indexes, 0);
  }
  {
    TableWriter access(format, file, allocator, detail::systemAccessTable(), kDefinitions.access,
                       options.deletedRows);
    std::vector<KeyedRow> byObject;
    for (const detail::AccessEntry& entry : detail::accessEntries(kDefinitions)) {
      byObject.push_back(
          {encodeLongKey(entry.objectId, true), access.add(detail::accessFields(entry))});
    }
    access.closeData();
    std::vector<IndexPages> indexes;
    indexes.push_back(writeIndex(format, file, allocator, kDefinitions.access, byObject));
    access.finish(maps, indexes, 0);
  }
  // The two tables without rows still have an (empty) root page for every index.
  for (const auto& [schema, page] :
       {std::pair(detail::systemQueriesTable(), kDefinitions.queries),
        std::pair(detail::systemRelationshipsTable(), kDefinitions.relationships)}) {
    TableWriter empty(format, file, allocator, schema, page);
    std::vector<IndexPages> indexes;
    for (std::size_t i = 0; i < schema.indexes.size(); ++i) {
      indexes.push_back(writeIndex(format, file, allocator, page, {}));
    }
    empty.finish(maps, indexes, 0);
  }
}

}  // namespace orbelind::jet
