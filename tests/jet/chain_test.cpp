// Damaged chains of index leaves: a walk, a walk that seeks past each key (as the code titles
// do) and a text seek with the walk after it each end in a JetError naming the page, whatever
// the link that was changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/writer/writer.h"
#include "tests/jet/reference_files.h"
#include "tests/support/index_pages.h"
#include "tests/support/temp_dir.h"

namespace orbelind::jet {
namespace {

using orbelind::testing::entryEnds;
using orbelind::testing::kJetPageSize;
using orbelind::testing::leafChain;
using orbelind::testing::linkLeaf;

// 3000 rows under 300 titles of 10 rows each, stored in an order unrelated to the titles;
// `titles` == 1 puts every row under one title.
std::vector<std::uint8_t> catalogueBytes(const orbelind::testing::TempDir& dir, int titles) {
  const std::string path = dir / ("titles-" + std::to_string(titles) + ".dat");
  CatalogueWriter writer(path, {});
  for (int row = 0; row < 3000; ++row) {
    const int title = (row * 7919) % titles;
    writer.add({"Code " + std::to_string(1000 + title), "R" + std::to_string(row), row});
  }
  writer.finish();
  return testing::readBytes(path);
}

std::uint32_t titreRoot(const std::vector<std::uint8_t>& bytes) {
  const Table table = Database::fromBytes("plain.dat", bytes).table("generelien");
  return table.definition().indexes[*table.definition().findIndex("ititre")].rootPage;
}

// The walks a reader makes of an index.
const std::vector<std::pair<const char*, std::function<void(const Table&)>>>& walks() {
  static const std::vector<std::pair<const char*, std::function<void(const Table&)>>> all = {
      {"walk",
       [](const Table& table) {
         IndexCursor cursor = table.index("ititre");
         for (cursor.seekToFirst(); cursor.valid(); cursor.next()) {
         }
       }},
      {"seek past each key",
       [](const Table& table) {
         IndexCursor cursor = table.index("ititre");
         for (cursor.seekToFirst(); cursor.valid();) {
           const std::string key(cursor.key());
           cursor.skipRepeats();
           if (cursor.valid() && cursor.key() == key) cursor.seek(key + '\xFF');
         }
       }},
      {"text seek, then on to the end",
       [](const Table& table) {
         IndexCursor cursor = table.index("ititre");
         for ((void)cursor.seekText("Code 1001"); cursor.valid(); cursor.next()) {
         }
       }},
  };
  return all;
}

TEST(JetChains, LeafChainThatGoesBackIsRefusedOnTheLeafThatNamesIt) {
  const orbelind::testing::TempDir dir;
  const std::vector<std::uint8_t> original = catalogueBytes(dir, 300);
  const std::vector<std::uint32_t> leaves = leafChain(original, titreRoot(original));
  ASSERT_GE(leaves.size(), 5U);
  const std::uint32_t middle = leaves[leaves.size() / 2];
  struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
    std::uint32_t page;  // the leaf whose link is wrong
  };
  const std::vector<Damage> damages = {
      {"back to the first leaf", [&](auto& b) { linkLeaf(b, middle, leaves[0]); }, middle},
      {"onto itself", [&](auto& b) { linkLeaf(b, middle, middle); }, middle},
      {"first leaf copied over the third",
       [&](auto& b) {
         std::copy_n(b.begin() + leaves[0] * kJetPageSize, kJetPageSize,
                     b.begin() + leaves[2] * kJetPageSize);
       },
       leaves[1]},
  };
  for (const Damage& damage : damages) {
    std::vector<std::uint8_t> bytes = original;
    damage.apply(bytes);
    const Table table = Database::fromBytes("looped.dat", bytes).table("generelien");
    for (const auto& [walk, run] : walks()) {
      SCOPED_TRACE(std::string(damage.name) + ", " + walk);
      try {
        run(table);
        ADD_FAILURE() << "no error";
      } catch (const JetError& error) {
        EXPECT_EQ(error.page(), damage.page) << error.what();
        EXPECT_NE(std::string(error.what()).find("loop"), std::string::npos) << error.what();
      }
    }
  }
}

// Leaves that all hold one key are ordered by the row pointers of their entries: a loop among
// them is told on the leaf that names a leaf already passed. The seek past the key lands at the
// end of the last leaf, whose link loops.
TEST(JetChains, LeavesOfOneKeyThatLoopAreRefusedOnAWalk) {
  const orbelind::testing::TempDir dir;
  std::vector<std::uint8_t> bytes = catalogueBytes(dir, 1);
  const std::vector<std::uint32_t> leaves = leafChain(bytes, titreRoot(bytes));
  ASSERT_GE(leaves.size(), 3U);
  linkLeaf(bytes, leaves.back(), leaves[1]);
  const Table table = Database::fromBytes("looped.dat", bytes).table("generelien");
  for (const auto& [walk, run] : walks()) {
    SCOPED_TRACE(walk);
    try {
      run(table);
      ADD_FAILURE() << "no error";
    } catch (const JetError& error) {
      EXPECT_EQ(error.page(), leaves.back()) << error.what();
      EXPECT_NE(std::string(error.what()).find("loop"), std::string::npos) << error.what();
    }
  }
}

// Entries out of order within a leaf are refused when the leaf is read: seeks halve the entries
// and walks rely on their order.
TEST(JetChains, LeafEntriesOutOfOrderAreRefused) {
  ORBELIND_REQUIRE_REFERENCE(path, "testV1997.mdb");
  std::vector<std::uint8_t> bytes = testing::readBytes(path);
  // Table1's index B has one leaf, page 32, whose first entry is the key of "b" (0x7F, the
  // weight of b, 0x00): raise its weight above that of the second entry, "hijklmnop".
  constexpr std::size_t kFirstWeight = 32 * kJetPageSize + 248 + 1;
  bytes[kFirstWeight] = 0xF0;
  const Table table = Database::fromBytes("unordered.mdb", bytes).table("Table1");
  IndexCursor cursor = table.index("B");
  try {
    cursor.seekToFirst();
    ADD_FAILURE() << "no error";
  } catch (const JetError& error) {
    EXPECT_EQ(error.page(), 32U) << error.what();
    EXPECT_NE(std::string(error.what()).find("does not sort after"), std::string::npos)
        << error.what();
  }
}

// Entries out of order inside a leaf, where its first and last entries do not show it: a walk
// of every entry refuses the step onto the entry out of place, and a walk by runs of one key
// (which reads a few entries of each run) refuses a run that begins before the one ahead of it.
TEST(JetChains, EntriesOutOfOrderInsideALeafAreRefusedWhereAWalkReachesThem) {
  const orbelind::testing::TempDir dir;
  const std::vector<std::uint8_t> original = catalogueBytes(dir, 300);
  const std::vector<std::uint32_t> leaves = leafChain(original, titreRoot(original));
  const std::uint32_t leaf = leaves[leaves.size() / 2];
  const std::vector<std::size_t> ends = entryEnds(original, leaf);
  ASSERT_GE(ends.size(), 30U);
  // Entries after the first hold their bytes past the leaf's shared prefix: the key's, then the
  // row pointer's 4. In a run of one key these bytes have one length and differ in the last 4.
  const auto own = [&](std::size_t i) {
    return std::vector<std::uint8_t>(original.begin() + static_cast<std::ptrdiff_t>(ends[i - 1]),
                                     original.begin() + static_cast<std::ptrdiff_t>(ends[i]));
  };
  const auto sameKey = [&](std::size_t i, std::size_t j) {
    const std::vector<std::uint8_t> a = own(i);
    const std::vector<std::uint8_t> b = own(j);
    return a.size() == b.size() && std::equal(a.begin(), a.end() - 4, b.begin());
  };
  // The middle of a run, and the start of a run, away from both ends of the leaf.
  std::size_t inRun = 0;
  std::size_t runStart = 0;
  for (std::size_t i = 2; i + 2 < ends.size(); ++i) {
    if (inRun == 0 && sameKey(i - 1, i) && sameKey(i, i + 1)) inRun = i;
    if (runStart == 0 && i > 10 && !sameKey(i - 1, i) && own(i).size() > 4) runStart = i;
  }
  ASSERT_NE(inRun, 0U);
  ASSERT_NE(runStart, 0U);

  const auto refused = [&](const std::vector<std::uint8_t>& bytes, const char* walk) {
    const Table table = Database::fromBytes("unordered.dat", bytes).table("generelien");
    const auto found = std::find_if(walks().begin(), walks().end(),
                                    [&](const auto& named) { return named.first == walk; });
    try {
      found->second(table);
    } catch (const JetError& error) {
      EXPECT_EQ(error.page(), leaf) << error.what();
      EXPECT_NE(std::string(error.what()).find("does not sort after"), std::string::npos)
          << error.what();
      return true;
    }
    return false;
  };

  std::vector<std::uint8_t> rowsSwapped = original;
  std::swap_ranges(rowsSwapped.begin() + static_cast<std::ptrdiff_t>(ends[inRun] - 4),
                   rowsSwapped.begin() + static_cast<std::ptrdiff_t>(ends[inRun]),
                   rowsSwapped.begin() + static_cast<std::ptrdiff_t>(ends[inRun + 1] - 4));
  EXPECT_TRUE(refused(rowsSwapped, "walk")) << "two rows of one key swapped";

  std::vector<std::uint8_t> runLowered = original;
  runLowered[ends[runStart - 1]] = 0x01;
  EXPECT_TRUE(refused(runLowered, "walk")) << "a run lowered below the one ahead";
  EXPECT_TRUE(refused(runLowered, "seek past each key")) << "a run lowered below the one ahead";
}

}  // namespace
}  // namespace orbelind::jet
