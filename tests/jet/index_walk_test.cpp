// Walking an index by runs of equal keys, on a catalogue whose groups of one title range from a
// single row to several leaf pages, stored in an order unrelated to the titles.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/jet/database.h"
#include "platform/jet/writer.h"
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

TEST(JetIndexWalk, SkipRepeatsStopsOnEveryNewKeyAndCountsWhatItPassed) {
  const testing::TempDir dir;
  const std::string path = dir / "runs.dat";
  // Group sizes from 1 to about five leaf pages of one key; case variants share a key.
  const std::vector<std::pair<std::string, std::size_t>> groups = {
      {"Alpha", 1},    {"alpha b", 2}, {"Code", 700}, {"CODE", 5},   {"Codes", 1},
      {"Delta", 2500}, {"Epsilon", 3}, {"Zeta", 450}, {"zêta", 451}, {"Zz", 1}};
  std::vector<std::string> titles;
  for (const auto& [title, count] : groups)
    titles.insert(titles.end(), count, title);
  {
    CatalogueWriter writer(path, {});
    // Interleaved, so that a group's rows lie on many data pages.
    for (std::size_t step = 0; step < 7; ++step) {
      for (std::size_t i = step; i < titles.size(); i += 7)
        writer.add({titles[i], std::to_string(i) + "R", static_cast<std::int32_t>(i)});
    }
    writer.finish();
  }
  const Database db = Database::open(path);
  const Table table = db.table("generelien");

  Runs expected;
  IndexCursor walk = table.index("ititre");
  for (walk.seekToFirst(); walk.valid(); walk.next())
    extend(expected, walk.key(), 1);
  ASSERT_EQ(expected.size(), groups.size() - 1) << "Code and CODE are one key";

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

}  // namespace
}  // namespace orbelind::jet
