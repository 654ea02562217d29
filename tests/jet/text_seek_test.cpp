// A text seek whose key cannot be exact (characters Windows-1252 lacks or whose code is not
// confirmed, titles longer than a key holds) finds the rows a walk of the whole index finds,
// reading about as many pages as an exact seek.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/writer/writer.h"
#include "tests/support/temp_dir.h"

namespace orbelind::jet {
namespace {

const std::string kLongA(255, 'A');

// Titles whose keys are inexact among many that are: rows interleaved, so that each title's
// rows lie on many data pages and the index has a few levels.
std::string writeCatalogue(const orbelind::testing::TempDir& dir) {
  std::string path = dir / "seek.dat";
  const std::vector<std::string> special = {"Code",
                                            "Code\x1A",
                                            "\x1AZ",
                                            "Alpha\x1A"
                                            "beta",
                                            "Alpha",
                                            kLongA,
                                            kLongA.substr(1) + "B",
                                            "Zeta\x1A",
                                            "Zêta\x1A"};
  CatalogueWriter writer(path, {});
  for (int row = 0; row < 20000; ++row) {
    const std::string title = row % 10 == 0
                                  ? special[static_cast<std::size_t>(row / 10) % special.size()]
                                  : "Alpha " + std::to_string(row % 997);
    writer.add({title, "R" + std::to_string(row), row});
  }
  writer.finish();
  return path;
}

// Where a seek of `text` must land: on the first entry of the key of the first entry, in
// index order, whose row holds `text`; nothing when no row holds it.
std::optional<RowId> firstHolding(const Table& table, const std::string& text) {
  IndexCursor walk = table.index("ititre");
  const std::size_t titre = walk.index().columns[0].column;
  for (walk.seekToFirst(); walk.valid(); walk.next()) {
    const Value value = walk.row().value(titre);
    const auto* found = std::get_if<std::string>(&value);
    if (found == nullptr || *found != text) continue;
    IndexCursor first = table.index("ititre");
    first.seek(walk.key());
    return first.rowId();
  }
  return std::nullopt;
}

TEST(JetTextSeek, InexactKeysFindTheRowsAWalkFindsReadingFewPages) {
  const orbelind::testing::TempDir dir;
  const Database db = Database::open(writeCatalogue(dir));
  const Table table = db.table("generelien");

  IndexCursor exact = table.index("ititre");
  ASSERT_EQ(exact.seekText("Alpha 500"), SeekPrecision::kExact);
  const std::uint64_t exactPages = exact.pagesTouched();

  const std::vector<std::string> cases = {
      "Code\x1A",
      "\x1AZ",
      "\x1A",
      "Alpha\x1A"
      "beta",
      "Alpha\x1A",
      "Zeta\x1A",
      "ZETA\x1A",
      "Zêta\x1A",
      "Ω",
      "ΩCode",
      "CodeΩ",
      "Code \xC3",  // ill-formed UTF-8
      "\xE9t\xE9",  // Latin-1 bytes, not UTF-8
      kLongA,
      kLongA + "A",
      kLongA + "B",
      kLongA.substr(1) + "B",
      kLongA.substr(1) + "BB",
      std::string(100000, 'A'),
      std::string(100000, 'Z'),
      kLongA + "\x1A",
      std::string(300, '\x1A'),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    const std::optional<RowId> expected = firstHolding(table, text);
    IndexCursor seek = table.index("ititre");
    const SeekPrecision precision = seek.seekText(text);
    if (!expected) {
      EXPECT_EQ(precision, SeekPrecision::kUncertain);
      EXPECT_FALSE(seek.valid());
    } else {
      EXPECT_NE(precision, SeekPrecision::kUncertain);
      ASSERT_TRUE(seek.valid());
      EXPECT_EQ(seek.rowId(), *expected);
    }
    // Text that no row can hold reads what an exact seek reads or less, a long title that
    // plus the rows of the 200 entries that share its first 255 characters. (Past a character
    // without a confirmed code, the seek walks the entries that share the characters before.)
    if (text.find('\x1A') == std::string::npos) {
      EXPECT_LT(seek.pagesTouched(), exactPages + 250);
    }
  }
}

}  // namespace
}  // namespace orbelind::jet
