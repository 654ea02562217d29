// Deleted rows as the original engine leaves them among the live ones: rows of no bytes (the
// offset of the row before), deleted lookup rows whose pointer names nothing any more, runs of
// them. Every reader passes them by and reads the same rows, in the same order, as from a file
// without them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "jet/database.h"
#include "jet/writer/writer.h"
#include "tests/fuzz/jet_fuzz_input.h"
#include "tests/jet/reference_files.h"
#include "tests/support/temp_dir.h"

namespace orbelind::jet {
namespace {

constexpr std::size_t kPage = 2048;
constexpr std::size_t kRowCountAt = 8;
constexpr std::size_t kRowOffsetsAt = 10;
constexpr std::uint16_t kDeleted = 0x8000;
constexpr std::uint16_t kLookup = 0x4000;

std::uint16_t get16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

bool isRowPage(const std::vector<std::uint8_t>& bytes, std::size_t page) {
  const std::uint8_t* p = bytes.data() + page * kPage;
  return p[0] == 1 && !(p[4] == 'L' && p[5] == 'V' && p[6] == 'A' && p[7] == 'L');
}

// Calls `visit` with the place of every row offset entry of every page of rows.
void forEachEntry(std::vector<std::uint8_t>& bytes,
                  const std::function<void(std::size_t entry)>& visit) {
  for (std::size_t page = 0; page < bytes.size() / kPage; ++page) {
    if (!isRowPage(bytes, page)) continue;
    const std::size_t base = page * kPage;
    const std::uint16_t rows = get16(bytes, base + kRowCountAt);
    for (std::size_t row = 0; row < rows; ++row)
      visit(base + kRowOffsetsAt + 2 * row);
  }
}

// Appends deleted entries to a page's row offset table, each with the offset of the last row:
// rows of no bytes, as the issue's catalogue page shows them.
void appendDeleted(std::vector<std::uint8_t>& bytes, std::size_t page,
                   const std::vector<std::uint16_t>& flags) {
  const std::size_t base = page * kPage;
  const std::uint16_t rows = get16(bytes, base + kRowCountAt);
  const std::uint16_t last =
      get16(bytes, base + kRowOffsetsAt + 2 * (std::size_t{rows} - 1)) & 0x1FFF;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    put16(bytes, base + kRowOffsetsAt + 2 * (rows + i),
          static_cast<std::uint16_t>(last | flags[i]));
  }
  put16(bytes, base + kRowCountAt, static_cast<std::uint16_t>(rows + flags.size()));
}

// What the engine reads of a file: every table's rows in stored order, every index walk as the
// key and the values of each entry's row.
struct Reading {
  std::map<std::string, std::vector<std::vector<Value>>> rows;
  std::map<std::string, std::vector<std::pair<std::string, std::vector<Value>>>> walks;
  bool operator==(const Reading&) const = default;
};

Reading readAll(const Database& db) {
  Reading reading;
  for (const std::string& name : db.tableNames(true)) {
    const Table table = db.table(name);
    auto& rows = reading.rows[name];
    for (TableCursor cursor = table.scan(); cursor.valid(); cursor.next()) {
      rows.push_back(cursor.row().values());
      EXPECT_EQ(table.row(cursor.row().id()).values(), rows.back()) << name;
    }
    for (std::size_t i = 0; i < table.definition().indexes.size(); ++i) {
      IndexCursor cursor = table.indexAt(i);
      auto& walk = reading.walks[name + "." + cursor.index().name];
      for (cursor.seekToFirst(); cursor.valid(); cursor.next())
        walk.emplace_back(std::string(cursor.key()), cursor.row().values());
    }
  }
  return reading;
}

std::string writeCatalogue(const orbelind::testing::TempDir& dir, const std::string& name,
                           bool deletedRows) {
  std::string path = dir / name;
  CatalogueWriter writer(path, {false, 45292.0, deletedRows});
  for (int i = 0; i < 600; ++i) {
    const std::string title =
        i % 5 == 0 ? "Code " + std::to_string(i % 35) : "Titre " + std::to_string(i % 47);
    writer.add({title, "R" + std::to_string(i), i});
  }
  writer.finish();
  return path;
}

TEST(JetDeletedRows, WriterMadeDeletedLookupRowsArePassedBy) {
  const orbelind::testing::TempDir dir;
  const Reading plain = readAll(Database::open(writeCatalogue(dir, "plain.dat", false)));
  std::vector<std::uint8_t> bytes = testing::readBytes(writeCatalogue(dir, "deleted.dat", true));

  std::size_t noBytes = 0;
  std::size_t withPointer = 0;
  forEachEntry(bytes, [&](std::size_t entry) {
    const std::uint16_t raw = get16(bytes, entry);
    // Row 0 has no entry before it, and is never deleted here.
    if ((raw & (kDeleted | kLookup)) == (kDeleted | kLookup)) {
      ++((raw & 0x1FFF) == (get16(bytes, entry - 2) & 0x1FFF) ? noBytes : withPointer);
    }
  });
  ASSERT_GT(noBytes, 50U) << "the writer left no deleted rows of no bytes";
  ASSERT_GT(withPointer, 10U);
  EXPECT_EQ(readAll(Database::fromBytes("deleted.dat", bytes)), plain);

  // The same rows merely deleted, not lookups: passed by all the same.
  forEachEntry(bytes, [&](std::size_t entry) {
    const std::uint16_t raw = get16(bytes, entry);
    if ((raw & kDeleted) != 0) put16(bytes, entry, static_cast<std::uint16_t>(raw & ~kLookup));
  });
  EXPECT_EQ(readAll(Database::fromBytes("deleted-only.dat", bytes)), plain);
  EXPECT_NO_THROW(fuzz::readEverything(Database::fromBytes("deleted-only.dat", bytes)));
}

// The catalogue page of a real file (its system table MSysObjects) and a user table's page, with
// the entries the issue's file showed appended: a deleted lookup row of no bytes after a live
// row, then five more; and a deleted row of no bytes.
TEST(JetDeletedRows, ReferenceFilePagesWithDeletedRowsOfNoBytesReadAsBefore) {
  ORBELIND_REQUIRE_REFERENCE(path, "testV1997.mdb");
  const std::vector<std::uint8_t> original = testing::readBytes(path);
  const Reading before = readAll(Database::fromBytes("original.mdb", original));
  std::vector<std::uint8_t> bytes = original;
  const std::uint16_t both = kDeleted | kLookup;
  appendDeleted(bytes, 18, {both, both, both, both, both, both, kDeleted});
  appendDeleted(bytes, 31, {kDeleted, both});
  EXPECT_EQ(readAll(Database::fromBytes("deleted.mdb", bytes)), before);
}

// A deleted entry may say anything of its bounds; a live one may not: one of no bytes, or past
// the page, is refused, naming the page and the row. Here the last row of Table1's data page.
TEST(JetDeletedRows, OnlyLiveRowsMustLieInTheRowArea) {
  ORBELIND_REQUIRE_REFERENCE(path, "testV1997.mdb");
  const std::vector<std::uint8_t> original = testing::readBytes(path);
  constexpr std::size_t kTable1Rows = 31;
  const std::size_t row1 = kTable1Rows * kPage + kRowOffsetsAt + 2;
  ASSERT_EQ(get16(original, kTable1Rows * kPage + kRowCountAt), 2);
  const std::uint16_t row0 = get16(original, row1 - 2);
  struct Case {
    const char* name;
    std::uint16_t entry;
    const char* problem;  // empty: passed by
  };
  const std::vector<Case> cases = {
      {"deleted, past the page", static_cast<std::uint16_t>(kDeleted | 0x1FFF), ""},
      {"deleted, of no bytes", static_cast<std::uint16_t>(kDeleted | row0), ""},
      {"deleted lookup, before the offset table",
       static_cast<std::uint16_t>(kDeleted | kLookup | 4), ""},
      {"live, of no bytes", row0, "row 1 has bounds"},
      {"live lookup, of no bytes", static_cast<std::uint16_t>(kLookup | row0), "row 1 has bounds"},
      {"live, past the page", 0x1FFF, "row 1 has bounds"},
      {"live, before the offset table", 4, "row 1 has bounds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = original;
    put16(bytes, row1, c.entry);
    const Table table = Database::fromBytes("patched.mdb", bytes).table("Table1");
    const std::string problem = c.problem;
    try {
      std::size_t rows = 0;
      for (TableCursor cursor = table.scan(); cursor.valid(); cursor.next())
        ++rows;
      EXPECT_TRUE(problem.empty()) << "no error";
      EXPECT_EQ(rows, 1U);
    } catch (const JetError& error) {
      EXPECT_FALSE(problem.empty()) << error.what();
      EXPECT_EQ(error.page(), kTable1Rows) << error.what();
      EXPECT_NE(std::string(error.what()).find(problem), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace orbelind::jet
