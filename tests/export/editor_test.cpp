// The favourites editor on the page "Paramètres": the tree of code titles with its marks, the
// toggles, and the favourites stored on the way back, on the real window.
#include "catalogue/ouvrirbase.h"
#include "jet/database.h"
#include "tests/export/poste.h"
#include "tests/support/index_pages.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;
namespace keys = startup::keys::orbelinde;
namespace ui = platform::ui;

Rows titles() {
  return {
      row("Sans rapport", "S", 1),
      row("CODES BARRES", "CB", 7),
      row("Code promo été", "PR", 1),
      row("Code A", "A", 1),
      row("Code promo", "P", 2),
      row("code a", "a", 2),  // the same title, letter case aside
      row("Le code du fournisseur", "F", 3),
      row("Code B", "B", 4),
  };
}

// The code titles in index order, as the tree shows them.
Lines tree() {
  return {"Code A",         "Code B",       "Code promo",
          "Code promo été", "CODES BARRES", "Le code du fournisseur"};
}

Lines nodes(Poste& poste) {
  Lines out;
  const ui::TreeView& tree = poste.orbelind.fenetre().treeView(kListeparam);
  for (std::int32_t i = 1; i <= tree.nodeCount(); ++i)
    out.push_back(tree.nodeText(i));
  return out;
}

// The titles marked selected, in tree order.
Lines marked(Poste& poste) {
  Lines out;
  const ui::TreeView& tree = poste.orbelind.fenetre().treeView(kListeparam);
  for (std::int32_t i = 1; i <= tree.nodeCount(); ++i) {
    if (tree.nodeImage(i) == window::kImageSelectionne) out.push_back(tree.nodeText(i));
  }
  return out;
}

// What the next run finds in the settings.
Lines stored(Poste& poste) {
  return catalogue::favorisenregistres(*poste.store);
}

TEST(Editor, RoundTrip) {
  Poste poste;
  (void)poste.catalogue(titles());
  // CODE4 lies beyond NB, left from a longer list: it marks nothing.
  poste.favourites({"codes barres", "Code promo été", "Code retiré du catalogue"});
  poste.put(keys::kSection, "CODE4", "Code B");
  poste.start();

  poste.selectPage(window::kPageParametres);
  EXPECT_TRUE(poste.shown(kListeparam));
  EXPECT_EQ(poste.robot->screenPointer(), ui::Pointer::Default);
  EXPECT_EQ(nodes(poste), tree());
  // Equal titles only: "Code promo", which merely begins a favourite, stays unmarked.
  EXPECT_EQ(marked(poste), (Lines{"Code promo été", "CODES BARRES"}));

  poste.doubleClickNode("Code A");
  poste.doubleClickNode("CODES BARRES");
  EXPECT_EQ(marked(poste), (Lines{"Code A", "Code promo été"}));

  // Back to the list: tree order, the vanished favourite dropped, NB last.
  poste.selectPage(window::kPageListe);
  EXPECT_EQ(poste.robot->listItems(kWindow, kListedescodes), (Lines{"Code A", "Code promo été"}));
  EXPECT_EQ(poste.orbelinde("NB"), "2");
  EXPECT_EQ(poste.orbelinde("CODE1"), "Code A");
  EXPECT_EQ(poste.orbelinde("CODE2"), "Code promo été");
  EXPECT_EQ(poste.orbelinde("CODE3"), "Code retiré du catalogue");  // not read
  EXPECT_EQ(stored(poste), (Lines{"Code A", "Code promo été"}));
  EXPECT_FALSE(poste.shown(kMessage));
  EXPECT_TRUE(poste.shown(kMessage2));
  EXPECT_EQ(poste.robot->screenPointer(), ui::Pointer::Default);

  // The tree is filled once; its marks stay as the user left them.
  poste.selectPage(window::kPageParametres);
  EXPECT_EQ(nodes(poste), tree());
  EXPECT_EQ(marked(poste), (Lines{"Code A", "Code promo été"}));

  poste.click(kCommand3);
  EXPECT_TRUE(marked(poste).empty());
  poste.selectPage(window::kPageListe);
  EXPECT_TRUE(poste.robot->listItems(kWindow, kListedescodes).empty());
  EXPECT_EQ(poste.orbelinde("NB"), "0");
  EXPECT_TRUE(stored(poste).empty());
  EXPECT_TRUE(poste.shown(kMessage));
  EXPECT_FALSE(poste.shown(kMessage2));

  poste.selectPage(window::kPageParametres);
  poste.click(kCommand2);
  EXPECT_EQ(marked(poste), tree());
  poste.selectPage(window::kPageListe);
  EXPECT_EQ(poste.robot->listItems(kWindow, kListedescodes), tree());
  EXPECT_EQ(stored(poste), tree());
  EXPECT_FALSE(poste.toolkit.exitStatus());
}

// The mark needs the same upper-cased title: a favourite the collation alone calls equal to a
// title ("™" and "TM") marks nothing, so it is not rewritten as that title either.
TEST(Editor, MarkNeedsTheSameUpperCasedTitle) {
  Poste poste;
  (void)poste.catalogue({row("Code™ X", "T", 1), row("Code 2", "D", 2), row("Code²", "E", 3)});
  poste.favourites({"CODETM X", "code 2"});
  poste.start();
  poste.selectPage(window::kPageParametres);
  EXPECT_EQ(nodes(poste).size(), 3U);
  EXPECT_EQ(marked(poste), Lines{"Code 2"});
  poste.selectPage(window::kPageListe);
  EXPECT_EQ(stored(poste), Lines{"Code 2"});
}

// The tree's read fails on a damaged page, or on a chain of index leaves that loops: the box
// says which catalogue and which page, and the program ends.
TEST(Editor, DamagedCatalogueShowsWhereInTheBox) {
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "leaf chain that loops" : "data page of another type");
    Poste poste;
    Rows rows;
    for (int i = 0; i < 3000; ++i)
      rows.push_back(row("Code " + std::to_string(i), "R", i));
    const std::string path = poste.catalogue(rows);
    const std::string original = readFile(path);
    std::vector<std::uint8_t> bytes(original.begin(), original.end());
    std::size_t damaged = 0;
    if (loop) {
      const jet::Table table = jet::Database::open(path).table("generelien");
      const auto leaves = testing::leafChain(
          bytes, table.definition().indexes[*table.definition().findIndex("ititre")].rootPage);
      ASSERT_GT(leaves.size(), 4U);
      damaged = leaves[leaves.size() / 2];
      testing::linkLeaf(bytes, static_cast<std::uint32_t>(damaged), leaves[0]);
    } else {
      // A data page amid the table's rows: the tree reads the first row of every title.
      std::vector<std::size_t> pages;
      for (std::size_t page = 1; (page + 1) * 2048 <= bytes.size(); ++page) {
        if (bytes[page * 2048] == 0x01) pages.push_back(page);
      }
      ASSERT_GT(pages.size(), 4U);
      damaged = pages[pages.size() / 2];
      bytes[damaged * 2048] = 0x07;
    }
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    poste.start();
    const auto answerer = poste.robot->answerBoxes();
    poste.selectPage(window::kPageParametres);
    EXPECT_EQ(poste.toolkit.exitStatus(), std::optional<int>(ui::kExitUnexpectedFailure));
    ASSERT_EQ(answerer->seen().size(), 1U);
    const std::string& text = answerer->seen()[0].text;
    const std::string expected =
        "Le catalogue " + path + " est endommagé (page " + std::to_string(damaged) + ") : ";
    EXPECT_EQ(text.rfind(expected, 0), 0U) << text;
    EXPECT_NE(text.find(loop ? "loop" : ""), std::string::npos) << text;
  }
}

// A double-click below the last node toggles the selected node, as one on it does.
TEST(Editor, DoubleClickAnywhereOnTheTreeTogglesTheSelectedNode) {
  Poste poste;
  (void)poste.catalogue(titles());
  poste.favourites({"Code B"});
  poste.start();
  poste.selectPage(window::kPageParametres);
  poste.robot->clickNode(kWindow, kListeparam, "Code A");
  const ui::Rect tree = poste.robot->place(kWindow, kListeparam);
  // Six titles leave the bottom of the tree free.
  const std::int32_t x = tree.width / 2;
  const std::int32_t y = tree.height - 12;
  poste.robot->doubleClickAt(kWindow, kListeparam, x, y);
  EXPECT_EQ(marked(poste), (Lines{"Code A", "Code B"}));
  poste.robot->doubleClickAt(kWindow, kListeparam, x, y);
  EXPECT_EQ(marked(poste), Lines{"Code B"});
  // On a node, one toggle per double-click.
  poste.doubleClickNode("Code B");
  EXPECT_TRUE(marked(poste).empty());
}

TEST(Editor, DoubleClickWithoutSelectedNodeChangesNothing) {
  Poste poste;
  (void)poste.catalogue(titles());
  poste.favourites({"Code B"});
  poste.start();
  poste.selectPage(window::kPageParametres);
  poste.toolkit.deliver([&poste] { poste.orbelind.doubleClick(kListeparam); });
  EXPECT_FALSE(poste.toolkit.exitStatus());
  EXPECT_EQ(marked(poste), Lines{"Code B"});
}

// Counters are 16-bit: a selection that would pass 32767 favourites marks no more and says so,
// and the list stored is the one the next run reads back whole.
TEST(Editor, FavouritesStopAtTheMostACounterHolds) {
  constexpr int kTitles = 40000;
  constexpr std::size_t kMost = 32767;
  const std::string text =
      "La liste des codes favoris est complète : elle ne peut pas contenir plus de "
      "32\u00A0767 codes.\nDésélectionnez-en d'autres pour en ajouter.";
  Rows rows;
  for (int i = 0; i < kTitles; ++i) {
    std::string number = std::to_string(i);
    rows.push_back(row("Code " + std::string(5 - number.size(), '0') + number, "R", i));
  }
  const TempDir settings;
  Lines first;
  {
    Poste poste(settings);
    (void)poste.catalogue(rows);
    poste.favourites({"Code 39999"});
    poste.start();
    poste.selectPage(window::kPageParametres);
    const Lines all = nodes(poste);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kTitles));
    const auto answerer = poste.robot->answerBoxes();
    poste.click(kCommand2);
    ASSERT_EQ(answerer->seen().size(), 1U);
    EXPECT_EQ(answerer->seen()[0].text, text);
    EXPECT_EQ(answerer->seen()[0].title, "Sélection d'un code");
    EXPECT_EQ(answerer->seen()[0].icon, ui::MessageIcon::Information);
    // The one selected before stays; the first others in tree order fill the list.
    first.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kMost - 1));
    first.push_back("Code 39999");
    EXPECT_EQ(marked(poste), first);

    // A double-click marks no more either, and says so; one taken off makes room again.
    poste.doubleClickNode("Code 32766");
    ASSERT_EQ(answerer->seen().size(), 2U);
    EXPECT_EQ(answerer->seen()[1].text, text);
    poste.doubleClickNode("Code 00000");
    EXPECT_EQ(marked(poste).size(), kMost - 1);
    poste.doubleClickNode("Code 00000");
    EXPECT_EQ(answerer->seen().size(), 2U);
    EXPECT_EQ(marked(poste), first);

    poste.selectPage(window::kPageListe);
    EXPECT_FALSE(poste.toolkit.exitStatus());
    EXPECT_EQ(answerer->seen().size(), 2U);
    EXPECT_EQ(poste.orbelinde("NB"), "32767");
    EXPECT_EQ(stored(poste), first);
  }
  Poste next(settings);
  (void)next.catalogue(rows);
  next.start();
  EXPECT_EQ(next.robot->listItems(kWindow, kListedescodes), first);
}

TEST(Editor, ClosingOnTheSettingsPageKeepsTheStoredFavourites) {
  Poste poste;
  (void)poste.catalogue(titles());
  poste.favourites({"Code promo", "Code retiré du catalogue"});
  poste.start();
  const Lines before = poste.storedValues();
  poste.selectPage(window::kPageParametres);
  poste.click(kCommand2);
  poste.robot->close(kWindow);
  EXPECT_EQ(poste.toolkit.exitStatus(), std::optional<int>(0));
  EXPECT_EQ(poste.storedValues(), before);
}

// A toolkit that reported the current page again would bring page 0 before any fill.
TEST(Editor, PageListeBeforeTheTreeWasFilledKeepsEverything) {
  Poste poste;
  (void)poste.catalogue(titles());
  poste.favourites({"Code promo", "Code retiré du catalogue"});
  poste.start();
  const Lines before = poste.storedValues();
  poste.toolkit.deliver([&poste] { poste.orbelind.click(kSSTab1); });
  EXPECT_FALSE(poste.toolkit.exitStatus());
  EXPECT_EQ(poste.robot->listItems(kWindow, kListedescodes),
            (Lines{"Code promo", "Code retiré du catalogue"}));
  EXPECT_EQ(poste.storedValues(), before);
  EXPECT_EQ(poste.robot->screenPointer(), ui::Pointer::Default);
  EXPECT_TRUE(poste.shown(kMessage2));
}

// Entries go before the count, each put whole: after a failure the earlier NB still says how
// many entries count, and every one of them is a whole title.
TEST(Editor, FailedPutShowsTheErrorAndLeavesReadableFavourites) {
  const std::pair<const char*, Lines> cases[] = {
      {"CODE1", {"Code A", "Code B", "Code promo été"}},
      {"CODE2", {"Code B", "Code B", "Code promo été"}},
      {"NB", {"Code B", "Code promo été", "Code promo été"}},
  };
  for (const auto& [failingKey, nextRun] : cases) {
    SCOPED_TRACE(failingKey);
    Poste poste;
    (void)poste.catalogue(titles());
    poste.favourites({"Code A", "Code B", "Code promo été"});
    poste.start();
    poste.selectPage(window::kPageParametres);
    poste.doubleClickNode("Code A");
    poste.settings.failingKey = failingKey;
    const auto answerer = poste.robot->answerBoxes();
    poste.selectPage(window::kPageListe);
    EXPECT_EQ(poste.toolkit.exitStatus(), std::optional<int>(ui::kExitUnexpectedFailure));
    ASSERT_EQ(answerer->seen().size(), 1U);
    EXPECT_EQ(answerer->seen()[0].icon, ui::MessageIcon::Critical);
    EXPECT_EQ(answerer->seen()[0].text.rfind("Les codes favoris n'ont pas pu être enregistrés", 0),
              0U)
        << answerer->seen()[0].text;
    EXPECT_NE(answerer->seen()[0].text.find(failingKey), std::string::npos)
        << answerer->seen()[0].text;
    EXPECT_EQ(poste.orbelinde("NB"), "3");
    EXPECT_EQ(stored(poste), nextRun);
  }
}

}  // namespace
}  // namespace orbelind::testing
