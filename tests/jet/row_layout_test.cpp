// Rows of 256 bytes and more: Jet 3 keeps one-byte offsets and a jump table. The reference
// files hold no such data row, so these rows are laid out here, following the format's
// description, and put on Table1's data page (page 31) of testV1997.mdb.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jet/database.h"
#include "tests/jet/reference_files.h"

namespace orbelind::jet {
namespace {

constexpr std::size_t kPage = 2048;
constexpr std::uint32_t kDataPage = 31;

// A Jet 3 row of Table1 (A, B text; C..H fixed; I boolean), every column set.
std::vector<std::uint8_t> layOutRow(const TableDefinition& table, const std::string& a,
                                    const std::string& b) {
  std::vector<std::uint8_t> row(1, static_cast<std::uint8_t>(table.columns.size()));
  std::size_t fixedEnd = 1;
  for (const Column& column : table.columns) {
    if (column.isFixed() && column.type != ColumnType::kBoolean) {
      fixedEnd = std::max<std::size_t>(fixedEnd, 1 + column.fixedOffset + column.length);
    }
  }
  row.resize(fixedEnd, 0);
  const auto putFixed = [&](const char* name, const void* value, std::size_t size) {
    const Column& column = table.columns[*table.findColumn(name)];
    std::memcpy(row.data() + 1 + column.fixedOffset, value, size);
  };
  const std::uint8_t c = 7;
  const std::int16_t d = -2;
  const std::int32_t e = 123456;
  const double f = 1.5;
  const double g = 2.25;
  const std::int64_t h = 10000;
  putFixed("C", &c, 1);
  putFixed("D", &d, 2);
  putFixed("E", &e, 4);
  putFixed("F", &f, 8);
  putFixed("G", &g, 8);
  putFixed("H", &h, 8);
  const std::vector<std::size_t> offsets = {row.size(), row.size() + a.size(),
                                            row.size() + a.size() + b.size()};
  row.insert(row.end(), a.begin(), a.end());
  row.insert(row.end(), b.begin(), b.end());
  // Trailer: offset table (eod first in memory), jump table, count, null mask. The number of
  // jump bytes follows from the row's whole length, so it is found by trying.
  const std::size_t fixedTrailer = offsets.size() + 1 + 2;
  std::size_t jumps = 0;
  while ((row.size() + fixedTrailer + jumps - 1) / 256 != jumps)
    ++jumps;
  for (std::size_t i = offsets.size(); i-- > 0;) {
    row.push_back(static_cast<std::uint8_t>(offsets[i] & 0xFF));
  }
  std::vector<std::uint8_t> jumpBytes;
  for (std::size_t j = 0; j < jumps; ++j) {
    std::uint8_t first = 0xFF;  // a placeholder when no offset reaches the boundary
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      if (offsets[i] >= 256 * (j + 1)) {
        first = static_cast<std::uint8_t>(i);
        break;
      }
    }
    jumpBytes.push_back(first);
  }
  row.insert(row.end(), jumpBytes.rbegin(), jumpBytes.rend());
  row.push_back(2);  // variable columns
  row.push_back(0xFF);
  row.push_back(0x01);  // columns 0..8 not null; I (column 8) true
  return row;
}

class JetLongRow : public ::testing::TestWithParam<std::pair<std::size_t, std::size_t>> {};

TEST_P(JetLongRow, DecodesOffsetsPastEachBoundary) {
  ORBELIND_REQUIRE_REFERENCE(path, "testV1997.mdb");
  std::vector<std::uint8_t> bytes = testing::readBytes(path);
  const TableDefinition table = Database::open(path).table("Table1").definition();
  const std::string a(GetParam().first, 'a');
  const std::string b(GetParam().second, 'b');
  const std::vector<std::uint8_t> row = layOutRow(table, a, b);

  std::uint8_t* page = bytes.data() + kDataPage * kPage;
  ASSERT_EQ(page[8], 2);
  const std::size_t previous = (page[12] | (page[13] << 8)) & 0x1FFF;
  ASSERT_GT(previous, row.size() + 16);
  const std::size_t start = previous - row.size();
  std::memcpy(page + start, row.data(), row.size());
  page[8] = 3;
  page[14] = static_cast<std::uint8_t>(start);
  page[15] = static_cast<std::uint8_t>(start >> 8);

  const Table damaged = Database::fromBytes("long-row.mdb", bytes).table("Table1");
  TableCursor cursor = damaged.scan();
  cursor.next();
  cursor.next();
  ASSERT_TRUE(cursor.valid());
  const std::vector<Value> expected = {a,
                                       b,
                                       std::uint8_t{7},
                                       std::int16_t{-2},
                                       std::int32_t{123456},
                                       1.5,
                                       DateTime{2.25},
                                       Currency{10000},
                                       true};
  EXPECT_EQ(cursor.row().values(), expected) << "row of " << row.size() << " bytes";
  cursor.next();
  EXPECT_FALSE(cursor.valid());
}

// Short rows; the last offset past 256; a middle one past 256; two boundaries; a row just
// over 256 bytes whose offsets all stay below it (a placeholder jump byte).
INSTANTIATE_TEST_SUITE_P(Lengths, JetLongRow,
                         ::testing::Values(std::pair<std::size_t, std::size_t>{10, 20},
                                           std::pair<std::size_t, std::size_t>{230, 20},
                                           std::pair<std::size_t, std::size_t>{240, 100},
                                           std::pair<std::size_t, std::size_t>{250, 250},
                                           std::pair<std::size_t, std::size_t>{200, 20}));

}  // namespace
}  // namespace orbelind::jet
