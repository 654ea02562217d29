// The fuzzer's seed catalogue (tests/fuzz/make_seeds.py lays it out): the structures the
// reference files lack — inline memos, a deleted column, a deleted row, a moved row, a row past
// 256 bytes — read back value for value.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "jet/database.h"
#include "tests/jet/reference_files.h"

namespace orbelind::jet {
namespace {

Database seed() {
  return Database::open(std::string(ORBELIND_FUZZ_CORPUS_DIR) + "/seed-catalogue.mdb");
}

Binary bytesOf(const std::string& text) {
  return Binary{{text.begin(), text.end()}};
}

TEST(JetSeed, ReadsEveryKindOfRowAndLongValue) {
  const Table table = seed().table("articles");
  const TableDefinition& def = table.definition();
  ASSERT_EQ(def.columns.size(), 5U);
  EXPECT_EQ(def.columns[2].name, "note");
  EXPECT_EQ(def.columns[2].number, 3) << "column number 2 was deleted";

  const std::string page(std::string("a memo on a page of its own ") +
                         "a memo on a page of its own a memo on a page of its own ");
  const std::vector<std::vector<Value>> expected = {
      {std::int32_t{1}, std::string("code alpha"), std::string("hello"), Null{}, true},
      {std::int32_t{2}, std::string("Beta"), page, Null{}, false},
      {std::int32_t{3}, Null{}, Null{}, bytesOf("first part of an OLE value|second part"), true},
      {std::int32_t{4}, std::string("Code moved"), Null{}, Null{}, true},
      {std::int32_t{5}, std::string(300, 'X'), Null{}, Null{}, true},
  };
  std::vector<std::vector<Value>> rows;
  std::vector<RowId> ids;
  for (TableCursor cursor = table.scan(); cursor.valid(); cursor.next()) {
    rows.push_back(cursor.row().values());
    ids.push_back(cursor.row().id());
    // Texts and memos appended give what value() gives, after what was there; other columns
    // hold no text to append.
    for (std::size_t column = 0; column < def.columns.size(); ++column) {
      std::string out = ">";
      if (!def.columns[column].isText()) {
        EXPECT_THROW((void)cursor.row().appendText(column, out), std::invalid_argument);
        continue;
      }
      const Value value = cursor.row().value(column);
      EXPECT_EQ(cursor.row().appendText(column, out), !isNull(value));
      EXPECT_EQ(out, ">" + (isNull(value) ? std::string() : std::get<std::string>(value)));
    }
  }
  EXPECT_EQ(rows, expected);
  // The moved row keeps the place and the id of its original slot (4); the deleted one (3)
  // is passed by, and so is the moved row's new slot (5).
  EXPECT_EQ(ids, (std::vector<RowId>{{5, 0}, {5, 1}, {5, 2}, {5, 4}, {5, 6}}));
  EXPECT_EQ(table.row({5, 4}).value(1), Value(std::string("Code moved")));
  EXPECT_THROW((void)table.row({5, 3}), JetError);
}

TEST(JetSeed, SeeksThroughANodePageAndItsTail) {
  const Table table = seed().table("Articles");
  IndexCursor cursor = table.index("primarykey");
  std::vector<std::int32_t> walked;
  for (cursor.seekToFirst(); cursor.valid(); cursor.next()) {
    walked.push_back(std::get<std::int32_t>(cursor.row().value(0)));
  }
  EXPECT_EQ(walked, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  for (const std::int32_t wanted : {1, 3, 4, 5}) {
    cursor.seekLong(wanted);
    ASSERT_TRUE(cursor.valid()) << wanted;
    EXPECT_EQ(cursor.row().value(0), Value(wanted));
  }
  cursor.seekLong(-7);
  ASSERT_TRUE(cursor.valid());
  EXPECT_EQ(cursor.row().value(0), Value(std::int32_t{1}));
  cursor.seekLong(6);
  EXPECT_FALSE(cursor.valid());

  IndexCursor titles = table.index("ititre");
  std::vector<Value> order;
  for (titles.seekToFirst(); titles.valid(); titles.next())
    order.push_back(titles.row().value(1));
  EXPECT_EQ(order, (std::vector<Value>{Null{}, std::string("Beta"), std::string("code alpha"),
                                       std::string("Code moved"), std::string(300, 'X')}));
}

}  // namespace
}  // namespace orbelind::jet
