// The export of one favourite into select.tmp, and the cancel, on the real window over
// catalogues made by the writer.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "catalogue/catalogue_error.h"
#include "tests/export/poste.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;
namespace ui = platform::ui;

// One code in case variants and with every kind of line, its neighbours in the index, and an
// accented title, stored in an order of their own.
Rows mixedCatalogue() {
  return {
      row("Catalogue général", "CG", 1),
      row("Code promo", "B-2", 20),
      row("CODE PROMO", "a1", 5),
      row("code promo", "A", 12),
      row("Code promo", "ab", std::nullopt),
      row("Code PROMO", "AB", std::nullopt),  // "ab" again, letter case aside
      row("Code promo", std::nullopt, 7),
      row("Code promo", std::nullopt, std::nullopt),  // no line
      row("Code promo", "B-2", 20),                   // the same line twice
      row("Code promo", "A", 1),                      // begins a line collected earlier
      row("Code promo", "", std::nullopt),
      row("Code promotion", "X", 1),
      row("Code promo été", "PR-É1", 101),
      row("Code promo ete", "NO", 1),
      row("CODE PROMO ÉTÉ", "pr-é2", 3),
      row("Codes barres", "CB", 7),
      row(std::nullopt, "N", 3),
      // Lines the collation alone calls equal, in pairs: each pair but the last is two lines,
      // in the order of their bytes.
      row("Code voisins", "A²", 5),
      row("Code voisins", "A2", 5),
      row("Code voisins", "X\u00ADY", 6),  // a soft hyphen as its dash
      row("Code voisins", "XY", 6),
      row("Code voisins", "Code™", 1),
      row("Code voisins", "CodeTM", 1),
      row("Code voisins", "ªb", std::nullopt),
      row("Code voisins", "ab", std::nullopt),
      row("Code voisins", "a", 1),
      row("Code voisins", "A", 1),
  };
}

// The bytes the host reads after exporting `favourite` from the start, as a fresh run does.
std::optional<std::string> exportOf(Poste& poste, const std::string& favourite) {
  poste.favourites({favourite});
  poste.start();
  if (::testing::Test::HasFatalFailure()) return std::nullopt;
  poste.doubleClickFavourite(0);
  if (poste.toolkit.exitStatus() != std::optional<int>(0)) return std::nullopt;
  return readFile(poste.selection());
}

// The names in a folder.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The pages of type "data" of a Jet 3 file, in file order.
std::vector<std::size_t> dataPages(const std::string& bytes) {
  constexpr std::size_t kPageSize = 2048;
  std::vector<std::size_t> pages;
  for (std::size_t page = 1; (page + 1) * kPageSize <= bytes.size(); ++page) {
    if (bytes[page * kPageSize] == 0x01) pages.push_back(page);
  }
  return pages;
}

TEST(Export, ExportedFile) {
  // Sorted letter case aside; "ab" and "AB" one line, the first met; "A1" and "A12" both; a
  // null field empty; both null, or an empty text and a null, no line after the two empty ones.
  const std::string promo("\r\n\r\n7\r\nA1\r\nA12\r\na15\r\nab\r\nB-220\r\n");
  const std::pair<const char*, std::string> cases[] = {
      {"Code promo", promo},
      // Another case gathers every case variant.
      {"code PROMO", promo},
      // Accented, found from its upper case.
      {"CODE PROMO ÉTÉ",
       "\r\n\r\nPR-\xC9"
       "1101\r\npr-\xE9"
       "23\r\n"},
      // Accents make another title.
      {"code promo ete", "\r\n\r\nNO1\r\n"},
      // A title that begins with another.
      {"Code promotion", "\r\n\r\nX1\r\n"},
      // No longer in the catalogue: the seek lands on another title.
      {"Code retiré du catalogue", "\r\n\r\n"},
      // Only the same upper-cased line is a repeat.
      {"Code voisins",
       "\r\n\r\na1\r\nA25\r\nA\xB2"
       "5\r\nab\r\n\xAA"
       "b\r\nCodeTM1\r\n"
       "Code\x99"
       "1\r\nXY6\r\nX\xADY6\r\n"},
      // The beginning of a title only.
      {"Code", "\r\n\r\n"},
      // Beyond the last title.
      {"Zone de code", "\r\n\r\n"},
  };
  for (const auto& [favourite, bytes] : cases) {
    SCOPED_TRACE(favourite);
    Poste poste;
    (void)poste.catalogue(mixedCatalogue());
    const auto exported = exportOf(poste, favourite);
    ASSERT_TRUE(exported);
    EXPECT_EQ(*exported, bytes);
  }
}

// A title typed with a trailing blank and one with a ß, each stored among other spellings the
// index keys alike (letter case, trailing blanks, "ss" for ß), and neighbours of theirs.
Rows blanksAndSharpS() {
  return {
      row("Code promo ", "P-", 1),  row("Code straße", "S-", 1),    row("Code promo", "P-", 2),
      row("CODE STRASSE", "S-", 2), row("Code promotion", "X-", 1), row("code promo   ", "P-", 3),
      row("Code strasse", "S-", 3), row("Code straßen", "Y-", 1),   row("Code promo ", "P-", 4),
      row("Code straße", "S-", 4),
  };
}

TEST(Export, TitlesWithATrailingBlankOrASharpSExportEveryRow) {
  const std::string promo = "\r\n\r\nP-1\r\nP-2\r\nP-3\r\nP-4\r\n";
  const std::string strasse = "\r\n\r\nS-1\r\nS-2\r\nS-3\r\nS-4\r\n";
  {
    // The user picks them in the tree, which shows each title once, as its first row spells
    // it, and exports the first.
    Poste poste;
    (void)poste.catalogue(blanksAndSharpS());
    poste.start();
    poste.selectPage(window::kPageParametres);
    const ui::TreeView& tree = poste.orbelind.fenetre().treeView(kListeparam);
    Lines nodes;
    for (std::int32_t i = 1; i <= tree.nodeCount(); ++i)
      nodes.push_back(tree.nodeText(i));
    EXPECT_EQ(nodes, (Lines{"Code promo ", "Code promotion", "Code straße", "Code straßen"}));
    poste.doubleClickNode("Code promo ");
    poste.doubleClickNode("Code straße");
    poste.selectPage(window::kPageListe);
    ASSERT_EQ(poste.robot->listItems(kWindow, kListedescodes),
              (Lines{"Code promo ", "Code straße"}));
    poste.doubleClickFavourite(0);
    ASSERT_EQ(poste.toolkit.exitStatus(), std::optional<int>(0));
    EXPECT_EQ(readFile(poste.selection()), promo);
  }
  const std::pair<const char*, std::string> cases[] = {
      {"Code straße", strasse},
      // Stored otherwise by an earlier run: the same title still.
      {"CODE PROMO", promo},
      {"code strasse  ", strasse},
      {"Code straßen", "\r\n\r\nY-1\r\n"},
  };
  for (const auto& [favourite, bytes] : cases) {
    SCOPED_TRACE(favourite);
    Poste poste;
    (void)poste.catalogue(blanksAndSharpS());
    EXPECT_EQ(exportOf(poste, favourite), std::optional<std::string>(bytes));
  }
}

TEST(Export, EndsTheProgramWithTheCatalogueClosed) {
  Poste poste;
  (void)poste.catalogue(mixedCatalogue());
  writeFile(poste.selection(), "\r\n\r\nfrom an earlier export\r\n");
  EXPECT_EQ(exportOf(poste, "Codes barres"), std::optional<std::string>("\r\n\r\nCB7\r\n"));
  EXPECT_FALSE(poste.robot->windowShown(kWindow));
  EXPECT_EQ(poste.robot->screenPointer(), ui::Pointer::Default);
  // Nothing beside the file: its temporary file was renamed, not left.
  EXPECT_EQ(namesIn(poste.dir.path() / "tmp"), std::vector<std::string>{"select.tmp"});
  EXPECT_THROW((void)poste.module.basecodes().database(), catalogue::CatalogueError);
}

// Beyond 32767 lines, over many index and data pages, in a row order of its own.
TEST(Export, EveryLineOfALargeCode) {
  constexpr int kLines = 40000;
  std::vector<int> order(kLines);
  for (int i = 0; i < kLines; ++i)
    order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  // Letter case alternates, so only a sort that ignores it keeps the numbers in order.
  auto reference = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%05d-", i % 2 == 0 ? 'r' : 'R', i);
    return std::string(text);
  };
  Rows rows{row("Code gras", "avant", 1)};
  for (std::size_t i = 0; i < order.size(); ++i) {
    rows.push_back(row(i % 3 == 0 ? "CODE GROS" : "Code gros", reference(order[i]), order[i]));
    if (i % 1000 == 0) rows.push_back(row("Code grossiste", "apres", 2));
    if (i % 5000 == 0) rows.push_back(row("code gros", reference(order[i]), order[i]));
  }
  std::string expected = "\r\n\r\n";
  for (int i = 0; i < kLines; ++i)
    expected += reference(i) + std::to_string(i) + "\r\n";

  Poste poste;
  (void)poste.catalogue(rows);
  const auto exported = exportOf(poste, "Code gros");
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->size(), expected.size());
  EXPECT_TRUE(*exported == expected);
}

TEST(Export, DoubleClickWithoutCurrentItemDoesNothing) {
  Poste poste;
  (void)poste.catalogue(mixedCatalogue());
  writeFile(poste.selection(), "earlier");
  poste.favourites({"Codes barres"});
  poste.start();
  poste.toolkit.deliver([&poste] { poste.orbelind.doubleClick(kListedescodes); });
  EXPECT_FALSE(poste.toolkit.exitStatus());
  EXPECT_TRUE(poste.robot->windowShown(kWindow));
  EXPECT_EQ(poste.robot->screenPointer(), ui::Pointer::Default);
  EXPECT_EQ(readFile(poste.selection()), "earlier");
}

// The temporary folder lies under a regular file: no one, root included, can write there.
TEST(Export, UnwritableFolderShowsTheErrorAndLeavesNoFile) {
  Poste poste;
  (void)poste.catalogue(mixedCatalogue());
  writeFile(poste.dir / "fichier", "a file, not a folder");
  const std::string under = (poste.dir.path() / "fichier" / "tmp").string();
  poste.program.setTemporaryFolder(under + std::string(1, platform::kPathSeparator));
  const auto answerer = poste.robot->answerBoxes();
  EXPECT_FALSE(exportOf(poste, "Code promo"));
  EXPECT_EQ(poste.toolkit.exitStatus(), std::optional<int>(ui::kExitUnexpectedFailure));
  ASSERT_EQ(answerer->seen().size(), 1U);
  EXPECT_EQ(answerer->seen()[0].icon, ui::MessageIcon::Critical);
  const std::string expected = "Le fichier de sélection " +
                               (std::filesystem::path(under) / "select.tmp").string() +
                               " n'a pas pu être écrit : ";
  EXPECT_EQ(answerer->seen()[0].text.rfind(expected, 0), 0U) << answerer->seen()[0].text;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(under) / "select.tmp"));
}

// A data page damaged halfway through the code's rows: the walk fails after it began, when
// the earlier file is already gone.
TEST(Export, FailureDuringTheWalkLeavesNoFileAtAll) {
  Poste poste;
  Rows rows;
  for (int i = 0; i < 3000; ++i)
    rows.push_back(row("Code gros", "G" + std::to_string(i), i));
  const std::string path = poste.catalogue(rows);
  std::string bytes = readFile(path);
  const std::vector<std::size_t> pages = dataPages(bytes);
  ASSERT_GT(pages.size(), 10U);
  const std::size_t damaged = pages[pages.size() / 2];
  bytes[damaged * 2048] = 0x07;
  writeFile(path, bytes);
  writeFile(poste.selection(), "\r\n\r\nfrom an earlier export\r\n");

  const auto answerer = poste.robot->answerBoxes();
  EXPECT_FALSE(exportOf(poste, "Code gros"));
  EXPECT_EQ(poste.toolkit.exitStatus(), std::optional<int>(ui::kExitUnexpectedFailure));
  ASSERT_EQ(answerer->seen().size(), 1U);
  EXPECT_EQ(answerer->seen()[0].icon, ui::MessageIcon::Critical);
  const std::string expected =
      "Le catalogue " + path + " est endommagé (page " + std::to_string(damaged) + ") : ";
  EXPECT_EQ(answerer->seen()[0].text.rfind(expected, 0), 0U) << answerer->seen()[0].text;
  EXPECT_TRUE(namesIn(poste.dir.path() / "tmp").empty());
}

TEST(Export, Cancel) {
  // "Annuler", and the picture over it, with and without a selection file.
  for (const std::string_view control : {kCommand1, kPicture1}) {
    for (const bool fileThere : {true, false}) {
      SCOPED_TRACE(std::string(control) + (fileThere ? ", with a file" : ", without"));
      Poste poste;
      (void)poste.catalogue(mixedCatalogue());
      if (fileThere) writeFile(poste.selection(), "\r\n\r\nCB7\r\n");
      poste.start();
      poste.click(control);
      EXPECT_EQ(poste.toolkit.exitStatus(), std::optional<int>(0));
      EXPECT_FALSE(poste.robot->windowShown(kWindow));
      EXPECT_TRUE(namesIn(poste.dir.path() / "tmp").empty());
    }
  }
}

TEST(Export, CloseBoxLeavesTheFile) {
  Poste poste;
  (void)poste.catalogue(mixedCatalogue());
  writeFile(poste.selection(), "\r\n\r\nCB7\r\n");
  poste.start();
  poste.robot->close(kWindow);
  EXPECT_EQ(poste.toolkit.exitStatus(), std::optional<int>(0));
  EXPECT_EQ(readFile(poste.selection()), "\r\n\r\nCB7\r\n");
}

}  // namespace
}  // namespace orbelind::testing
