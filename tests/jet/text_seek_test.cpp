// A text seek whose key cannot be exact (characters Windows-1252 lacks or whose code is not
// confirmed, titles longer than a key holds) finds the rows a walk of the whole index finds,
// reading about as many pages as an exact seek.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/writer/writer.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace orbelind::jet {
namespace {

using platform::Text;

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

// NUL and U+001A are characters of Windows-1252 whose codes no engine-written index shows: a
// row may hold them (the writer stores them), and where they stand in the order is not known.
// A title holding one is found by the key the writer gives it; one that no row holds is
// answered by walking the entries that share the characters before it, passing by their keys
// those that lack the characters after it, so that no data page is read.
TEST(JetTextSeek, TitlesWithCharactersOfUnknownCodesAreFoundByTheirKeysOrPassedByKey) {
  const orbelind::testing::TempDir dir;
  const std::string path = dir / "controls.dat";
  const std::string nul(1, '\0');
  const std::vector<std::string> stored = {
      "\x1A"
      "Code fournisseur",
      nul + "Code fournisseur",
      "Code\x1A"
      "fournisseur",
      "Code" + nul + "fournisseur",
      "Code fournisseur\x1A",
      "Code fournisseur" + nul,
      "\x1A",
      nul,
      "Zeta" + nul +
          "\x1A"
          "Zeta",
      "Zêta\x1A",
      // After every "Code N" in the order.
      "Code" + nul + "zzz",
  };
  CatalogueWriter writer(path, {});
  for (int row = 0; row < 30000; ++row) {
    const std::string title = row % 15 == 0
                                  ? stored[static_cast<std::size_t>(row / 15) % stored.size()]
                                  : "Code " + std::to_string(row % 1499);
    writer.add({title, "R" + std::to_string(row), row});
  }
  writer.finish();
  const Database db = Database::open(path);
  const Table table = db.table("generelien");

  IndexCursor exact = table.index("ititre");
  ASSERT_EQ(exact.seekText("Code 500"), SeekPrecision::kExact);
  const std::uint64_t exactPages = exact.pagesTouched();
  // The pages of the index a walk of its entries reads, rows aside.
  IndexCursor entries = table.index("ititre");
  for (entries.seekToFirst(); entries.valid(); entries.next()) {
  }
  const std::uint64_t indexPages = entries.pagesTouched();

  // What a seek reads: the path to one key and a row or two; the index's leaves and no row;
  // or, where the characters of known code in the text are in many titles, their rows.
  enum class Reads { kFew, kNoRow, kRows };
  struct Case {
    std::string text;
    Reads reads;
  };
  std::vector<Case> cases;
  for (const std::string& text : stored) {
    cases.push_back({text, Reads::kFew});
    // Upper-cased, in no row: the run of its key is read through.
    cases.push_back({Text::upper(text), Reads::kRows});
  }
  const std::vector<Case> absent = {
      {"\x1A"
       "Code fournisseurs",
       Reads::kNoRow},
      {"Code\x1A"
       "Fournisseurs",
       Reads::kNoRow},
      {"Zeta\x1A"
       "Zetas",
       Reads::kNoRow},
      {"\x1A" + std::string(300, 'A'), Reads::kNoRow},
      {"\u03A9eta\x1A", Reads::kFew},
      {std::string(254, 'A') + "\x1A", Reads::kFew},
      {std::string(255, 'A') + "\x1A", Reads::kFew},
      {nul + "Code", Reads::kRows},
      {"\x1A\x1A", Reads::kRows},
      {nul + nul, Reads::kRows},
      {"Code" + nul + "\x1A", Reads::kRows},
      {"Code 12\x1A", Reads::kRows},
      {"Zeta" + nul + "Zeta", Reads::kRows},
      {"Z\u00EAta" + nul, Reads::kRows},
  };
  cases.insert(cases.end(), absent.begin(), absent.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 40)));
    const std::optional<RowId> expected = firstHolding(table, c.text);
    IndexCursor seek = table.index("ititre");
    const SeekPrecision precision = seek.seekText(c.text);
    if (!expected) {
      EXPECT_EQ(precision, SeekPrecision::kUncertain);
      EXPECT_FALSE(seek.valid());
    } else {
      EXPECT_EQ(precision, SeekPrecision::kByValue);
      ASSERT_TRUE(seek.valid());
      EXPECT_EQ(seek.rowId(), *expected);
    }
    if (c.reads == Reads::kFew) {
      EXPECT_LE(seek.pagesTouched(), exactPages + 8);
    } else if (c.reads == Reads::kNoRow) {
      EXPECT_LE(seek.pagesTouched(), indexPages + exactPages);
    }
  }
}

// The engine stores no text longer than its column holds: a longer title is answered at once,
// however long, while one of the column's length is found, its characters of three UTF-8
// bytes included.
TEST(JetTextSeek, TitlesLongerThanTheColumnHoldsAreInNoRow) {
  const orbelind::testing::TempDir dir;
  const std::string path = dir / "long.dat";
  std::string euros;
  for (std::size_t i = 0; i < kTitreLength; ++i)
    euros += "€";
  const std::string as(kTitreLength, 'A');
  CatalogueWriter writer(path, {});
  for (int row = 0; row < 3000; ++row) {
    const std::string title = row % 3 == 0   ? as
                              : row % 3 == 1 ? euros
                                             : "Code " + std::to_string(row);
    writer.add({title, "R" + std::to_string(row), row});
  }
  writer.finish();
  const Database db = Database::open(path);
  const Table table = db.table("generelien");
  for (const std::string& stored : {as, euros}) {
    IndexCursor seek = table.index("ititre");
    EXPECT_NE(seek.seekText(stored), SeekPrecision::kUncertain);
    EXPECT_TRUE(seek.valid());
  }
  for (const std::string& longer :
       {as + "A", as + " ", euros + "\x1A", euros + "€", std::string(100000, 'A')}) {
    IndexCursor seek = table.index("ititre");
    EXPECT_EQ(seek.seekText(longer), SeekPrecision::kUncertain) << longer.size();
    EXPECT_FALSE(seek.valid());
    EXPECT_EQ(seek.pagesTouched(), 0U) << longer.size();
  }
}

}  // namespace
}  // namespace orbelind::jet
