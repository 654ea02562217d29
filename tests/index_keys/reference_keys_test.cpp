#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/index_key.h"

// Keys that a real Jet 3 engine wrote, against ours for the same values: every entry of every
// index of every table of the reference files.

namespace orbelind::jet {
namespace {

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

std::filesystem::path referenceFile(const char* name) {
  return std::filesystem::path(ORBELIND_REFERENCE_JET_DIR) / name;
}

// Our key of the entry's row: the keys of its columns, in the index's column order.
TextKey keyOfRow(const Row& row, const Index& index) {
  TextKey key;
  for (const IndexColumn& column : index.columns) {
    TextKey part = encodeValueKey(row.value(column.column), column.ascending);
    key.bytes += part.bytes;
    key.exact = key.exact && part.exact;
  }
  return key;
}

class ReferenceKeys : public testing::TestWithParam<const char*> {};

TEST_P(ReferenceKeys, EveryStoredKeyIsOurEncodingOfItsRow) {
  const auto path = referenceFile(GetParam());
  if (!std::filesystem::exists(path))
    GTEST_SKIP() << "reference file " << path
                 << " is absent: the engine's own keys are not checked";
  const Database database = Database::open(path.string());
  std::size_t entries = 0;
  for (const std::string& name : database.tableNames()) {
    const Table table = database.table(name);
    for (std::size_t i = 0; i < table.definition().indexes.size(); ++i) {
      IndexCursor cursor = table.indexAt(i);
      const Index& index = cursor.index();
      for (cursor.seekToFirst(); cursor.valid(); cursor.next(), ++entries) {
        const TextKey ours = keyOfRow(cursor.row(), index);
        EXPECT_EQ(hex(ours.bytes), hex(cursor.key())) << name << "." << index.name;
        EXPECT_TRUE(ours.exact) << name << "." << index.name << ": " << hex(cursor.key());
      }
    }
  }
  EXPECT_GT(entries, 0U) << "no index entry was walked";
}

// For every distinct value of a text index, a seek on it lands on the first entry of its group.
TEST_P(ReferenceKeys, TextSeeksLandOnTheFirstEntryOfTheirGroup) {
  const auto path = referenceFile(GetParam());
  if (!std::filesystem::exists(path))
    GTEST_SKIP() << "reference file " << path << " is absent: seeks are not checked on it";
  const Database database = Database::open(path.string());
  for (const std::string& name : database.tableNames()) {
    const Table table = database.table(name);
    for (std::size_t i = 0; i < table.definition().indexes.size(); ++i) {
      IndexCursor walk = table.indexAt(i);
      const Index& index = walk.index();
      const std::size_t column = index.columns.front().column;
      if (!table.definition().columns[column].isText()) continue;
      // The first entry of each group of equal keys of the first column.
      std::string previous;
      bool first = true;
      for (walk.seekToFirst(); walk.valid(); walk.next()) {
        const Value value = walk.row().value(column);
        const auto* text = std::get_if<std::string>(&value);
        if (text == nullptr) continue;
        const std::string key = encodeValueKey(value, index.columns.front().ascending).bytes;
        if (!first && key == previous) continue;
        first = false;
        previous = key;
        IndexCursor seek = table.indexAt(i);
        EXPECT_EQ(seek.seekText(*text), SeekPrecision::kExact) << name << "." << index.name;
        ASSERT_TRUE(seek.valid()) << name << "." << index.name << ": " << *text;
        EXPECT_EQ(seek.rowId(), walk.rowId()) << name << "." << index.name << ": " << hex(*text);
      }
    }
  }
}

std::string fileStem(const testing::TestParamInfo<const char*>& param) {
  const std::string name = param.param;
  return name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Files, ReferenceKeys,
                         testing::Values("testIndexCodesV1997.mdb", "testV1997.mdb"), fileStem);

}  // namespace
}  // namespace orbelind::jet
