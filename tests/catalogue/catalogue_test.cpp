#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_error.h"
#include "catalogue/code_titles.h"
#include "catalogue/export_lines.h"
#include "catalogue/tableliens.h"
#include "jet/writer/writer.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace orbelind::catalogue {
namespace {

using jet::CatalogueRow;
using Rows = std::vector<CatalogueRow>;

CatalogueRow row(std::optional<std::string> titre, std::optional<std::string> reference,
                 std::optional<std::int32_t> numart) {
  return {std::move(titre), std::move(reference), numart};
}

// A catalogue written by the writer, opened by the engine.
class Catalogue {
 public:
  explicit Catalogue(const Rows& rows) : path_(dir_ / "quilvane.dat") {
    jet::CatalogueWriter writer(path_, {});
    for (const CatalogueRow& r : rows)
      writer.add(r);
    writer.finish();
  }
  [[nodiscard]] jet::Database open() const { return jet::Database::open(path_); }
  // The file with every `from` replaced by `to` (of the same length): a name changed in place.
  [[nodiscard]] jet::Database openPatched(const std::string& from, const std::string& to) const {
    std::ifstream in(path_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at))
      bytes.replace(at, from.size(), to);
    return jet::Database::fromBytes(path_, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }

 private:
  testing::TempDir dir_;
  std::string path_;
};

// Rows of one code in case variants, with the fields the export must handle, among others.
const Rows& exportRows() {
  static const Rows rows = {
      row("Sans rapport", "S", 1),
      row("Code promo", "REF1", 10),
      row("CODE PROMO", "ref1", 10),   // the same line, letter case aside
      row("code promo", "REF1", 100),  // begins with another line: kept
      row("Code promotion", "X", 1),   // another title
      row("Code promo", std::nullopt, 7),
      row("Codé promo", "Y", 2),  // an accent makes another title
      row("Code promo", "B", std::nullopt),
      row("Code promo", std::nullopt, std::nullopt),  // no line
      row("Code promo", "", std::nullopt),            // an empty line: none either
      row("Code promo", "a", 5),
      row(std::nullopt, "N", 3),
  };
  return rows;
}

TEST(ExportLines, GatherOneTitleInAnyCaseSortedWithoutRepeats) {
  const Catalogue catalogue(exportRows());
  const jet::Database database = catalogue.open();
  const platform::Text text;
  struct Case {
    std::string title;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"code promo", {"7", "a5", "B", "REF110", "REF1100"}},
      {"CODE PROMO", {"7", "a5", "B", "REF110", "REF1100"}},
      {"Codé promo", {"Y2"}},
      {"Code promotion", {"X1"}},
      {"Code", {}},       // the seek lands on a longer title
      {"Code prom", {}},  // the same, the title being a prefix of it
      {"Zzz", {}},        // past the last title: no match
      {"", {}},           // lands on the first title, which is not empty
  };
  for (const Case& c : cases) {
    TableLiens tableliens(database);
    EXPECT_EQ(exportLines(tableliens, text, c.title), c.lines) << c.title;
  }
}

// Titles the index keys alike, stored among one another: letter case, trailing spaces and ß
// for "ss" aside, the same title; the walk goes over all of its rows, whichever spelling
// comes first.
const Rows& spellingRows() {
  static const Rows rows = {
      row("Code promo ", "P", 1),  row("Code straße", "S", 1),    row("Code promo", "P", 2),
      row("CODE STRASSE", "S", 2), row("Code promotion", "X", 1), row("code promo   ", "P", 3),
      row("Code strasse", "S", 3), row("Code straßen", "Y", 1),   row("Code promo ", "P", 4),
      row("Code straße", "S", 4),  row("Cœur", "C", 1),           row("COEUR", "C", 2),
  };
  return rows;
}

TEST(ExportLines, GatherEveryRowOfATitleWithTrailingSpacesOrExpandingLetters) {
  const Catalogue catalogue(spellingRows());
  const jet::Database database = catalogue.open();
  const platform::Text text;
  const std::vector<std::string> promo = {"P1", "P2", "P3", "P4"};
  const std::vector<std::string> strasse = {"S1", "S2", "S3", "S4"};
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Code promo ", promo},   {"Code promo", promo},     {"CODE PROMO  ", promo},
      {"Code straße", strasse}, {"code strasse", strasse}, {"Code straßen", {"Y1"}},
      {"cœur", {"C1", "C2"}},   {"Code promo t", {}},
  };
  for (const auto& [title, lines] : cases) {
    TableLiens tableliens(database);
    EXPECT_EQ(exportLines(tableliens, text, title), lines) << title;
  }
}

// A row filed under the title whose titre no longer gives that key (a writer moved it while it
// was read, or the file is damaged) is an inconsistency, wherever it lies among rows that
// store their titre alike: never the end of the title, nor one of its lines.
TEST(ExportLines, ARowWhoseTitreIsNotItsEntrysTitleIsAnError) {
  const Catalogue catalogue({row("Code promo", "A", 1), row("Code promo", "B", 2),
                             row("code Promo", "C", 3), row("Code promo", "D", 4),
                             row("Code promo", "E", 5)});
  const platform::Text text;
  const jet::Database database = catalogue.open();
  TableLiens sound(database);
  EXPECT_EQ(exportLines(sound, text, "Code promo").size(), 5U);
  const jet::Database patched = catalogue.openPatched("code Promo", "code Proma");
  TableLiens tableliens(patched);
  try {
    (void)exportLines(tableliens, text, "Code promo");
    ADD_FAILURE() << "no error";
  } catch (const CatalogueError& error) {
    EXPECT_NE(std::string(error.what()).find("does not give its key"), std::string::npos)
        << error.what();
  }
}

TEST(ExportLines, FindsATitleWhoseUpperCaseLeavesTheCodePage) {
  // µ upper-cases to a Greek capital that Windows-1252 lacks, ƒ to a Latin one it lacks too.
  const Catalogue catalogue({row("µ code", "M", 1), row("ƒ code", "F", 2), row("Autre", "A", 3)});
  const jet::Database database = catalogue.open();
  const platform::Text text;
  for (const auto& [title, line] : {std::pair{"µ code", "M1"}, std::pair{"ƒ CODE", "F2"}}) {
    TableLiens tableliens(database);
    EXPECT_EQ(exportLines(tableliens, text, title), std::vector<std::string>{line}) << title;
  }
}

TEST(ExportLines, ReadsOnlyTheTitlesRowsAmongMany) {
  Rows rows;
  for (int i = 0; i < 20000; ++i) {
    rows.push_back(row("Titre " + std::to_string(i % 997), "R" + std::to_string(i), i));
    if (i % 5000 == 0) rows.push_back(row("Code rare", "Z" + std::to_string(i), std::nullopt));
  }
  const Catalogue catalogue(rows);
  const jet::Database database = catalogue.open();
  TableLiens tableliens(database);
  const std::uint64_t before = tableliens.pagesTouched();
  const auto lines = exportLines(tableliens, platform::Text(), "code rare");
  EXPECT_EQ(lines, (std::vector<std::string>{"Z0", "Z10000", "Z15000", "Z5000"}));
  // A descent of the index and the title's rows, not a scan of some hundred pages.
  EXPECT_LT(tableliens.pagesTouched() - before, 16U);
}

TEST(ExportLines, SortsManyRowsWhateverTheirStoredOrder) {
  Rows rows;
  for (int i = 2999; i >= 0; --i) {
    rows.push_back(
        row(i % 2 ? "Code gros" : "CODE GROS", (i % 3 ? "r" : "R") + std::to_string(i), i % 7));
    rows.push_back(row("Autre", "x", i));
  }
  const Catalogue catalogue(rows);
  const jet::Database database = catalogue.open();
  const platform::Text text;
  TableLiens tableliens(database);
  const auto lines = exportLines(tableliens, text, "Code gros");
  ASSERT_EQ(lines.size(), 3000U);
  for (std::size_t i = 1; i < lines.size(); ++i)
    EXPECT_LT(text.compare(lines[i - 1], lines[i]), 0) << lines[i - 1] << " / " << lines[i];
}

TEST(TableLiens, SeeksAndWalksInTitleOrder) {
  const Catalogue catalogue(exportRows());
  const jet::Database database = catalogue.open();
  TableLiens tableliens(database);
  // Like a table cursor whose index was just set: on the first row in index order, a null
  // title sorting first.
  ASSERT_FALSE(tableliens.eof());
  EXPECT_EQ(tableliens.titre(), std::nullopt);
  EXPECT_EQ(tableliens.reference(), "N");

  tableliens.seek(">=", "CODE PROMO");
  ASSERT_FALSE(tableliens.noMatch());
  EXPECT_EQ(tableliens.titre(), "Code promo");  // the first of its rows
  EXPECT_EQ(tableliens.numart(), "10");

  // Accents count only after all the letters: "Codé" sorts before "Code promo", and
  // "Codé promo" between "Code promo" and "Code promotion".
  tableliens.seek(">=", "Codé");
  ASSERT_FALSE(tableliens.noMatch());
  EXPECT_EQ(tableliens.titre(), "Code promo");
  tableliens.seek(">=", "Code promo-");
  ASSERT_FALSE(tableliens.noMatch());
  EXPECT_EQ(tableliens.titre(), "Code promotion");
  // Trailing spaces do not count.
  tableliens.seek(">=", "CODE PROMO  ");
  ASSERT_FALSE(tableliens.noMatch());
  EXPECT_EQ(tableliens.titre(), "Code promo");
  EXPECT_EQ(tableliens.numart(), "10");
  tableliens.seek(">=", "Codé promo");
  ASSERT_FALSE(tableliens.noMatch());
  EXPECT_EQ(tableliens.titre(), "Codé promo");
  tableliens.moveNext();
  EXPECT_EQ(tableliens.titre(), "Code promotion");
  tableliens.moveNext();
  EXPECT_EQ(tableliens.titre(), "Sans rapport");
  tableliens.moveNext();
  EXPECT_TRUE(tableliens.eof());

  tableliens.seek(">=", "Zzz");
  EXPECT_TRUE(tableliens.noMatch());
  EXPECT_TRUE(tableliens.eof());
}

TEST(TableLiens, TellsNullFromEmptyText) {
  const Catalogue catalogue({row("Code", "", std::nullopt), row("Code 2", std::nullopt, 0)});
  const jet::Database database = catalogue.open();
  TableLiens tableliens(database);
  EXPECT_EQ(tableliens.reference(), std::optional<std::string>(""));
  EXPECT_EQ(tableliens.numart(), std::nullopt);
  tableliens.moveNext();
  EXPECT_EQ(tableliens.reference(), std::nullopt);
  EXPECT_EQ(tableliens.numart(), "0");
}

TEST(TableLiens, SupportsOnlyTheAtOrAboveSeek) {
  const Catalogue catalogue({row("Code", "A", 1)});
  const jet::Database database = catalogue.open();
  TableLiens tableliens(database);
  EXPECT_THROW(tableliens.seek("=", "Code"), CatalogueError);
}

TEST(CodeTitles, OneTitlePerGroupHoldingCodeInIndexOrder) {
  const Catalogue catalogue({
      row("Sans rapport", "1", 1),
      row("xCODEx", "2", 2),
      row("Code promo", "3", 3),  // first of its group in index order: its spelling stays
      row("CODE PROMO", "4", 4),
      row("code promo", "5", 5),
      row("Codé promo", "6", 6),  // é is another letter
      row("Côde", "7", 7),
      row("ÇODE", "8", 8),
      row("co de", "9", 9),
      row(std::nullopt, "10", 10),
      row("", "11", 11),
      row("Décodeur", "12", 12),
      row("barcode", "13", 13),
      row("CoDe", "14", 14),
  });
  const jet::Database database = catalogue.open();
  CodeTitles titles(database);
  EXPECT_EQ(titles.read(),
            (std::vector<std::string>{"barcode", "CoDe", "Code promo", "Décodeur", "xCODEx"}));
}

TEST(CodeTitles, ShowATitleWithTrailingSpacesOrExpandingLettersOnce) {
  const Catalogue catalogue(spellingRows());
  const jet::Database database = catalogue.open();
  CodeTitles titles(database);
  EXPECT_EQ(titles.read(), (std::vector<std::string>{"Code promo ", "Code promotion", "Code straße",
                                                     "Code straßen"}));
}

TEST(CodeTitles, ReadsARowOnlyForGroupsThatCanHoldCode) {
  Rows rows;
  for (int i = 0; i < 5000; ++i)
    rows.push_back(row("Titre " + std::to_string(i % 50), "R", i));
  for (int i = 0; i < 30; ++i)
    rows.push_back(row("Un code " + std::to_string(i % 3), "R", i));
  const Catalogue catalogue(rows);
  const jet::Database database = catalogue.open();
  CodeTitles titles(database);
  EXPECT_EQ(titles.read(), (std::vector<std::string>{"Un code 0", "Un code 1", "Un code 2"}));
  EXPECT_EQ(titles.rowsRead(), 3U);
}

TEST(CodeTitles, PassesLongGroupsWithoutLosingTheNextTitle) {
  // Groups longer than a walk goes before seeking past them, the last one ending the index.
  Rows rows;
  for (int i = 0; i < 1500; ++i) {
    rows.push_back(row(i % 2 ? "Un code" : "UN CODE", "R", i));
    rows.push_back(row("Rien", "R", i));
    rows.push_back(row("Un codex", "R", i));
    rows.push_back(row("Zut code", "R", i));
  }
  rows.push_back(row("Un codeur", "R", 0));
  const Catalogue catalogue(rows);
  const jet::Database database = catalogue.open();
  CodeTitles titles(database);
  EXPECT_EQ(titles.read(),
            (std::vector<std::string>{"UN CODE", "Un codeur", "Un codex", "Zut code"}));
}

TEST(ReadPaths, NameWhatTheCatalogueLacks) {
  const Catalogue catalogue({row("Code", "A", 1)});
  struct Case {
    std::string from, to, missing;
  };
  const std::vector<Case> cases = {
      {"generelien", "generelixn", "generelien"},
      {"ititre", "ititrx", "ititre"},
      {"numart", "numarx", "numart"},
      {"r\xE9"
       "f\xE9rence",
       "r\xE9"
       "f\xE9renc\xE9",
       "référence"},
  };
  for (const Case& c : cases) {
    const jet::Database database = catalogue.openPatched(c.from, c.to);
    for (int path = 0; path < 2; ++path) {
      try {
        if (path == 0) {
          TableLiens tableliens(database);
        } else {
          CodeTitles titles(database);
        }
        ADD_FAILURE() << "no error without " << c.missing;
      } catch (const CatalogueError& e) {
        EXPECT_NE(std::string(e.what()).find(c.missing), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace orbelind::catalogue
