// Walking an index by runs of equal keys, on a catalogue whose groups of one title range from a
// single row to several leaf pages, stored in an order unrelated to the titles.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "jet/database.h"
#include "jet/writer/writer.h"
#include "tests/jet/reference_files.h"
#include "tests/support/index_pages.h"
#include "tests/support/temp_dir.h"

namespace orbelind::jet {
namespace {

using Runs = std::vector<std::pair<std::string, std::size_t>>;  // key, entries

// Adds `count` entries to the last run when it has `key`, else starts a run.
void extend(Runs& runs, std::string_view key, std::size_t count) {
  if (!runs.empty() && runs.back().first == key) {
    runs.back().second += count;
  } else {
    runs.emplace_back(std::string(key), count);
  }
}

// A catalogue of groups from a single row to several leaf pages of one key; case variants
// share a key. Rows are interleaved, so that a group's rows lie on many data pages.
std::string writeGroups(const orbelind::testing::TempDir& dir) {
  std::string path = dir / "runs.dat";
  const std::vector<std::pair<std::string, std::size_t>> groups = {
      {"Alpha", 1},    {"alpha b", 2}, {"Code", 700}, {"CODE", 5},   {"Codes", 1},
      {"Delta", 2500}, {"Epsilon", 3}, {"Zeta", 450}, {"zêta", 451}, {"Zz", 1}};
  std::vector<std::string> titles;
  for (const auto& [title, count] : groups)
    titles.insert(titles.end(), count, title);
  CatalogueWriter writer(path, {});
  for (std::size_t step = 0; step < 7; ++step) {
    for (std::size_t i = step; i < titles.size(); i += 7)
      writer.add({titles[i], std::to_string(i) + "R", static_cast<std::int32_t>(i)});
  }
  writer.finish();
  return path;
}

TEST(JetIndexWalk, SkipRepeatsStopsOnEveryNewKeyAndCountsWhatItPassed) {
  const orbelind::testing::TempDir dir;
  const std::string path = writeGroups(dir);
  const Database db = Database::open(path);
  const Table table = db.table("generelien");

  Runs expected;
  IndexCursor walk = table.index("ititre");
  for (walk.seekToFirst(); walk.valid(); walk.next())
    extend(expected, walk.key(), 1);
  ASSERT_EQ(expected.size(), 9U) << "Code and CODE are one key";

  Runs skipped;
  std::vector<RowId> firstRows;
  IndexCursor cursor = table.index("ititre");
  for (cursor.seekToFirst(); cursor.valid();) {
    if (skipped.empty() || skipped.back().first != cursor.key())
      firstRows.push_back(cursor.rowId());
    const std::string key(cursor.key());
    extend(skipped, key, cursor.skipRepeats());
  }
  EXPECT_EQ(skipped, expected);
  EXPECT_LT(cursor.pagesTouched(), walk.pagesTouched() + 1) << "no page read twice";

  // Each stop on a new key is the first entry of its run, where a seek on the key lands.
  ASSERT_EQ(firstRows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    IndexCursor seek = table.index("ititre");
    seek.seek(expected[i].first);
    ASSERT_TRUE(seek.valid());
    EXPECT_EQ(seek.rowId(), firstRows[i]) << "run " << i;
  }
}

// One cursor keeps the tree's nodes and its leaf from one seek to the next: seeks forward,
// backward, within the leaf in hand and onto leaves under other nodes land where a fresh
// cursor's do. Long distinct titles make a tree of three levels.
TEST(JetIndexWalk, SeeksFromWhereTheCursorIsLandWhereAFreshCursorDoes) {
  const orbelind::testing::TempDir dir;
  const std::string path = dir / "deep.dat";
  {
    CatalogueWriter writer(path, {});
    for (int row = 0; row < 3000; ++row) {
      std::string title = std::to_string(10000 + (row * 7919) % 600) + std::string(100, 'a');
      writer.add({std::move(title), std::nullopt, row});
    }
    writer.finish();
  }
  const Database db = Database::open(path);
  const Table table = db.table("generelien");
  std::vector<std::string> keys;
  IndexCursor walk = table.index("ititre");
  for (walk.seekToFirst(); walk.valid(); walk.next()) {
    if (!keys.empty() && keys[keys.size() - 2] == walk.key()) continue;
    keys.emplace_back(walk.key());
    keys.push_back(keys.back() + '\x01');  // between two keys, or past the last
  }
  keys.emplace_back();  // before the first
  ASSERT_EQ(keys.size(), 1201U);

  IndexCursor reused = table.index("ititre");
  std::uint64_t freshPages = 0;
  // Every key once, in an order that jumps about the tree, and then each twice in a row.
  for (std::size_t step = 0; step < 2 * keys.size(); ++step) {
    const std::size_t i = step < keys.size() ? (step * 389) % keys.size() : step / 2 % keys.size();
    IndexCursor fresh = table.index("ititre");
    fresh.seek(keys[i]);
    reused.seek(keys[i]);
    freshPages += fresh.pagesTouched();
    ASSERT_EQ(reused.valid(), fresh.valid()) << "key " << i;
    if (fresh.valid()) {
      ASSERT_EQ(reused.rowId(), fresh.rowId()) << "key " << i;
      ASSERT_EQ(reused.key(), fresh.key()) << "key " << i;
    }
  }
  EXPECT_LT(reused.pagesTouched() * 2, freshPages) << "the nodes were read again";
}

// Leaves that hold one key, packed with a prefix that runs on into the row pointers: each key is
// the prefix's beginning, each row pointer lies partly in the prefix, and walks and seeks read
// them as from leaves packed by key alone.
TEST(JetIndexWalk, LeavesWhosePrefixRunsIntoTheRowPointersReadAsOthers) {
  const orbelind::testing::TempDir dir;
  const std::string path = dir / "one-key.dat";
  {
    CatalogueWriter writer(path, {});
    for (int row = 0; row < 2000; ++row)
      writer.add({"Code 7", "R" + std::to_string(row), row});
    writer.finish();
  }
  const std::vector<std::uint8_t> original = testing::readBytes(path);
  // Every entry, then from a seek on the key: its first row and the entries of the first leaf.
  using Read = std::pair<std::vector<std::pair<std::string, RowId>>, std::pair<RowId, std::size_t>>;
  const auto read = [](const std::vector<std::uint8_t>& bytes) {
    const Table table = Database::fromBytes("one-key.dat", bytes).table("generelien");
    Read got;
    IndexCursor walk = table.index("ititre");
    for (walk.seekToFirst(); walk.valid(); walk.next())
      got.first.emplace_back(std::string(walk.key()), walk.rowId());
    IndexCursor seek = table.index("ititre");
    seek.seek("\x01");
    got.second.first = seek.rowId();
    got.second.second = seek.skipRepeats();
    return got;
  };
  const Table table = Database::fromBytes("one-key.dat", original).table("generelien");
  const std::uint32_t root =
      table.definition().indexes[*table.definition().findIndex("ititre")].rootPage;
  std::vector<std::uint8_t> packed = original;
  const std::vector<std::uint32_t> leaves = orbelind::testing::leafChain(original, root);
  for (const std::uint32_t leaf : leaves)
    orbelind::testing::packWithLongestPrefix(packed, leaf);
  const Read expected = read(original);
  ASSERT_EQ(expected.first.size(), 2000U);
  ASSERT_GT(
      packed[leaves.front() * orbelind::testing::kJetPageSize + orbelind::testing::kIndexPrefixAt],
      expected.first.front().first.size())
      << "the prefix holds a row pointer's first bytes";
  EXPECT_EQ(read(packed), expected);
}

}  // namespace
}  // namespace orbelind::jet
