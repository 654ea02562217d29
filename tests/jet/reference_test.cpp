// The engine against files a real Jet 3 engine wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jet/database.h"
#include "tests/jet/reference_files.h"

namespace orbelind::jet {
namespace {

constexpr const char* kGeneral = "testV1997.mdb";
constexpr const char* kIndexCodes = "testIndexCodesV1997.mdb";

TEST(JetReference, OpensAndListsUserTables) {
  ORBELIND_REQUIRE_REFERENCE(path, kGeneral);
  const Database db = Database::open(path);
  EXPECT_EQ(db.codePage(), 1252);
  EXPECT_EQ(db.sortOrder(), 0x0409);
  EXPECT_EQ(db.tableNames(), (std::vector<std::string>{"Table1", "Table2", "Table3", "Table4"}));
  const auto all = db.tableNames(true);
  EXPECT_NE(std::find(all.begin(), all.end(), "MSysObjects"), all.end());
  // Names match without regard to case; an unknown name is nothing, or an error on demand.
  EXPECT_EQ(db.table("tABLE1").name(), "Table1");
  EXPECT_FALSE(db.findTable("Table9").has_value());
  EXPECT_THROW((void)db.table("Table9"), JetError);
}

TEST(JetReference, ReadsSchemas) {
  ORBELIND_REQUIRE_REFERENCE(path, kGeneral);
  const Database db = Database::open(path);
  const TableDefinition& t1 = db.table("Table1").definition();
  struct Expected {
    const char* name;
    ColumnType type;
    std::uint16_t length;
  };
  const std::vector<Expected> columns = {
      {"A", ColumnType::kText, 50},    {"B", ColumnType::kText, 100},
      {"C", ColumnType::kByte, 1},     {"D", ColumnType::kInteger, 2},
      {"E", ColumnType::kLong, 4},     {"F", ColumnType::kDouble, 8},
      {"G", ColumnType::kDateTime, 8}, {"H", ColumnType::kCurrency, 8},
      {"I", ColumnType::kBoolean, 1}};
  ASSERT_EQ(t1.columns.size(), columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(t1.columns[i].name, columns[i].name);
    EXPECT_EQ(t1.columns[i].type, columns[i].type) << columns[i].name;
    EXPECT_EQ(t1.columns[i].length, columns[i].length) << columns[i].name;
  }
  ASSERT_EQ(t1.indexes.size(), 2U);
  EXPECT_EQ(t1.indexes[0].name, "B");
  EXPECT_FALSE(t1.indexes[0].isUnique());
  ASSERT_EQ(t1.indexes[1].name, "PrimaryKey");
  EXPECT_TRUE(t1.indexes[1].isPrimary());
  EXPECT_TRUE(t1.indexes[1].isUnique());
  ASSERT_EQ(t1.indexes[1].columns.size(), 1U);
  EXPECT_EQ(t1.columns[t1.indexes[1].columns[0].column].name, "A");
  EXPECT_TRUE(t1.indexes[1].columns[0].ascending);

  // 89 columns do not fit one page: the definition continues on a second one.
  const TableDefinition& t2 = db.table("Table2").definition();
  ASSERT_EQ(t2.columns.size(), 89U);
  EXPECT_EQ(t2.columns[88].name, "column89");
  std::vector<std::string> names;
  for (const Index& index : t2.indexes)
    names.push_back(index.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"column10", "column14", "column75", "id", "PrimaryKey"}));
  EXPECT_EQ(db.table("Table4").definition().columns[1].type, ColumnType::kReplicationId);
  // Descending index columns.
  const Database codes =
      Database::open(path.substr(0, path.size() - std::string(kGeneral).size()) + kIndexCodes);
  const TableDefinition& desc = codes.table("Table12_desc_asc").definition();
  const Index& data = desc.indexes[*desc.findIndex("DataIndex")];
  ASSERT_EQ(data.columns.size(), 2U);
  EXPECT_FALSE(data.columns[0].ascending);
  EXPECT_TRUE(data.columns[1].ascending);
}

TEST(JetReference, ReadsValuesOfEachType) {
  ORBELIND_REQUIRE_REFERENCE(path, kGeneral);
  const Database db = Database::open(path);
  const Table table = db.table("Table1");
  std::vector<std::vector<Value>> rows;
  for (TableCursor cursor = table.scan(); cursor.valid(); cursor.next()) {
    rows.push_back(cursor.row().values());
  }
  const std::vector<std::vector<Value>> expected = {
      {std::string("a"), std::string("b"), std::uint8_t{0}, std::int16_t{0}, std::int32_t{0}, 0.0,
       DateTime{29932.0}, Currency{0}, false},
      {std::string("abcdefg"), std::string("hijklmnop"), std::uint8_t{2}, std::int16_t{222},
       std::int32_t{333333333}, 444.555, DateTime{27293.0}, Currency{35000}, true}};
  EXPECT_EQ(rows, expected);

  // OLE values of the catalogue, on one page and in a chain of five pages.
  const Table objects = db.table("MSysObjects");
  const std::size_t props = *objects.definition().findColumn("LvProp");
  std::vector<std::size_t> lengths;
  for (TableCursor cursor = objects.scan(); cursor.valid(); cursor.next()) {
    const Value value = cursor.row().value(props);
    if (isNull(value)) continue;
    const auto& bytes = std::get<Binary>(value).bytes;
    ASSERT_GE(bytes.size(), 4U);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("KKD\0", 4));
    lengths.push_back(bytes.size());
  }
  EXPECT_EQ(lengths.size(), 7U);
  EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 9818U);
}

// Every table of both files: the scan yields the row count of the definition, each index
// holds every row once, and a walk meets its keys in non-decreasing byte order.
TEST(JetReference, IndexWalksCoverTheRowsInKeyOrder) {
  ORBELIND_REQUIRE_REFERENCE(general, kGeneral);
  ORBELIND_REQUIRE_REFERENCE(codes, kIndexCodes);
  for (const std::string& path : {general, codes}) {
    const Database db = Database::open(path);
    for (const std::string& name : db.tableNames(true)) {
      SCOPED_TRACE(name);
      const Table table = db.table(name);
      std::multiset<RowId> scanned;
      for (TableCursor cursor = table.scan(); cursor.valid(); cursor.next()) {
        scanned.insert(cursor.row().id());
        (void)cursor.row().values();
      }
      EXPECT_EQ(scanned.size(), table.definition().rowCount);
      for (std::size_t i = 0; i < table.definition().indexes.size(); ++i) {
        IndexCursor cursor = table.indexAt(i);
        SCOPED_TRACE(cursor.index().name);
        std::multiset<RowId> walked;
        std::string previous;
        for (cursor.seekToFirst(); cursor.valid(); cursor.next()) {
          EXPECT_LE(previous, std::string(cursor.key()));
          previous = cursor.key();
          walked.insert(cursor.rowId());
        }
        if (!cursor.index().ignoresNulls()) {
          EXPECT_EQ(walked, scanned);
        }
      }
    }
  }
}

// A seek at each distinct key lands on the first entry of that key; a seek between keys on
// the next one; past the last key on nothing. It reads one page a level, not the leaves.
TEST(JetReference, SeekLandsOnTheFirstEntryAtOrPastTheKey) {
  ORBELIND_REQUIRE_REFERENCE(path, kIndexCodes);
  const Database db = Database::open(path);
  for (const char* name : {"Table1", "Table1_desc", "Table11", "Table14", "Table12_desc_asc"}) {
    SCOPED_TRACE(name);
    const Table table = db.table(name);
    for (std::size_t i = 0; i < table.definition().indexes.size(); ++i) {
      IndexCursor walk = table.indexAt(i);
      SCOPED_TRACE(walk.index().name);
      std::vector<std::pair<std::string, RowId>> entries;
      for (walk.seekToFirst(); walk.valid(); walk.next()) {
        entries.emplace_back(std::string(walk.key()), walk.rowId());
      }
      ASSERT_FALSE(entries.empty());
      IndexCursor first = table.indexAt(i);
      first.seekToFirst();
      const std::uint64_t levels = first.pagesTouched();
      for (std::size_t e = 0; e < entries.size(); ++e) {
        const std::string& key = entries[e].first;
        if (e > 0 && entries[e - 1].first == key) continue;
        IndexCursor seek = table.indexAt(i);
        seek.seek(key);
        ASSERT_TRUE(seek.valid()) << e;
        EXPECT_EQ(seek.rowId(), entries[e].second) << e;
        // One page a level, and at most the next leaf when the key ends a leaf.
        EXPECT_LE(seek.pagesTouched(), levels + 1);
        // Just below this key (its last byte lowered, longer): the first entry at or past it
        // is this one or a later one, never an earlier one.
        if (!key.empty() && key.back() != '\0') {
          std::string below = key;
          below.back() = static_cast<char>(below.back() - 1);
          below += '\xff';
          seek.seek(below);
          ASSERT_TRUE(seek.valid());
          EXPECT_EQ(seek.key(), key);
          EXPECT_EQ(seek.rowId(), entries[e].second);
        }
      }
      IndexCursor past = table.indexAt(i);
      past.seek(entries.back().first + '\xff');
      EXPECT_FALSE(past.valid());
      past.seek("");
      ASSERT_TRUE(past.valid());
      EXPECT_EQ(past.rowId(), entries.front().second);
    }
  }
}

// Text seeks go through the General sort order keys: every value of a text index, sought as
// text, lands on the first entry whose row holds a value equal to it in the index's order.
TEST(JetReference, TextSeekLandsOnTheValuesGroup) {
  ORBELIND_REQUIRE_REFERENCE(path, kIndexCodes);
  const Database db = Database::open(path);
  for (const char* name : {"Table1", "Table14", "Table15"}) {
    SCOPED_TRACE(name);
    const Table table = db.table(name);
    IndexCursor walk = table.index("DataIndex");
    const std::size_t data = walk.index().columns[0].column;
    std::vector<std::pair<std::string, std::string>> entries;  // value, key
    for (walk.seekToFirst(); walk.valid(); walk.next()) {
      const Value value = walk.row().value(data);
      if (const auto* text = std::get_if<std::string>(&value)) {
        entries.emplace_back(*text, std::string(walk.key()));
      }
    }
    for (const auto& entry : entries) {
      const std::string& text = entry.first;
      const std::string& key = entry.second;
      IndexCursor seek = table.index("DataIndex");
      const SeekPrecision precision = seek.seekText(text);
      ASSERT_NE(precision, SeekPrecision::kUncertain) << text;
      ASSERT_TRUE(seek.valid()) << text;
      const auto first = std::find_if(entries.begin(), entries.end(),
                                      [&](const auto& other) { return other.second == key; });
      EXPECT_EQ(std::string(seek.key()), first->second) << text;
    }
  }
}

TEST(JetReference, LongSeekUsesTheIntegerKey) {
  ORBELIND_REQUIRE_REFERENCE(path, kIndexCodes);
  const Database db = Database::open(path);
  const Table table = db.table("Table11");
  const std::size_t id = *table.definition().findColumn("id");
  IndexCursor cursor = table.index("PrimaryKey");
  std::vector<std::int32_t> ids;
  for (cursor.seekToFirst(); cursor.valid(); cursor.next()) {
    ids.push_back(std::get<std::int32_t>(cursor.row().value(id)));
  }
  ASSERT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (const std::int32_t wanted : {ids.front(), ids[ids.size() / 2], ids.back()}) {
    cursor.seekLong(wanted);
    ASSERT_TRUE(cursor.valid());
    EXPECT_EQ(std::get<std::int32_t>(cursor.row().value(id)), wanted);
  }
  cursor.seekLong(ids.back() + 1);
  EXPECT_FALSE(cursor.valid());
}

}  // namespace
}  // namespace orbelind::jet
