// The window by the keyboard, on the real window of each edition: no key at any moment stops
// it answering, Tab walks the controls by their places, access keys press and move as on
// Windows, and Enter and Space do what the double-clicks do.
#include <chrono>
#include <vector>

#include "catalogue/ouvrirbase.h"
#include "tests/export/poste.h"
#include "tests/support/watchdog.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;
namespace ui = platform::ui;
using ui::Key;
using ui::Keystroke;

Rows titles() {
  return {row("Code A", "A", 1), row("Code B", "B", 2), row("Code promo", "P", 3),
          row("Sans rapport", "S", 4)};
}

// Presses the keys; a window that does not answer fails the program within seconds.
void press(Poste& poste, const Keystroke& keys, const std::string& when) {
  const Watchdog watchdog(std::chrono::seconds(10), "a key " + when);
  poste.robot->pressKey(kWindow, keys);
  poste.robot->settle();
}

Keystroke alt(char letter) {
  return {Key::Letter, letter, false, true};
}

std::string focused(Poste& poste) {
  return poste.robot->focused(kWindow);
}

// The focus lies on a control the user sees.
void expectFocusShown(Poste& poste, const std::string& when) {
  const std::string now = focused(poste);
  ASSERT_FALSE(now.empty()) << when;
  EXPECT_TRUE(poste.shown(now)) << now << " " << when;
}

// Tab from where the focus is, until it comes back: the controls in the order visited.
std::vector<std::string> tabRound(Poste& poste, bool backwards, const std::string& when) {
  const std::string start = focused(poste);
  std::vector<std::string> visited;
  for (int i = 0; i < 12; ++i) {
    press(poste, {Key::Tab, 0, backwards, false}, "Tab " + when);
    expectFocusShown(poste, "after Tab " + when);
    visited.push_back(focused(poste));
    if (visited.back() == start) break;
  }
  return visited;
}

// Every Alt+letter but Annuler's, on the page shown; then Tab round it both ways.
void everyKey(Poste& poste, const std::string& when) {
  SCOPED_TRACE(when);
  expectFocusShown(poste, when);
  for (char letter = 'B'; letter <= 'Z'; ++letter) {
    press(poste, alt(letter), std::string("Alt+") + letter + " " + when);
    ASSERT_FALSE(poste.toolkit.exitStatus()) << letter;
    expectFocusShown(poste, std::string("after Alt+") + letter + " " + when);
  }
  for (const Key key : {Key::Space, Key::Up, Key::Down}) {
    press(poste, {key, 0, false, false}, when);
    ASSERT_FALSE(poste.toolkit.exitStatus());
  }
  const std::string start = focused(poste);
  for (const bool backwards : {false, true}) {
    const std::vector<std::string> round = tabRound(poste, backwards, when);
    ASSERT_FALSE(round.empty());
    EXPECT_EQ(round.back(), start) << "Tab never came back";
  }
}

TEST(Keyboard, NoKeyStopsTheWindowAfterAnyPageChange) {
  Poste poste;
  (void)poste.catalogue(titles());
  poste.favourites({"Code A"});
  poste.start();
  everyKey(poste, "at start");
  poste.selectPage(window::kPageParametres);
  everyKey(poste, "on the first visit of Paramètres");
  poste.click(kCommand3);
  poste.selectPage(window::kPageListe);
  everyKey(poste, "back on the list after Tout désélectionner");
  poste.selectPage(window::kPageParametres);
  everyKey(poste, "on Paramètres again");
  poste.click(kCommand2);
  poste.selectPage(window::kPageListe);
  everyKey(poste, "back on the list after Tout sélectionner");
  EXPECT_FALSE(poste.toolkit.exitStatus());
}

TEST(Keyboard, FocusStartsOnThePageAndTabFollowsThePlaces) {
  Poste poste;
  (void)poste.catalogue(titles());
  poste.favourites({"Code A"});
  poste.start();
  EXPECT_EQ(focused(poste), kListedescodes);
  // Annuler lies above the tab control: first of the window.
  EXPECT_EQ(tabRound(poste, false, "on the list"),
            (std::vector<std::string>{std::string(kCommand1), std::string(kSSTab1),
                                      std::string(kListedescodes)}));
  poste.selectPage(window::kPageParametres);
  EXPECT_EQ(focused(poste), kListeparam);
  EXPECT_EQ(tabRound(poste, false, "on Paramètres"),
            (std::vector<std::string>{std::string(kCommand2), std::string(kCommand3),
                                      std::string(kCommand1), std::string(kSSTab1),
                                      std::string(kListeparam)}));
  EXPECT_EQ(tabRound(poste, true, "on Paramètres, backwards"),
            (std::vector<std::string>{std::string(kSSTab1), std::string(kCommand1),
                                      std::string(kCommand3), std::string(kCommand2),
                                      std::string(kListeparam)}));
  // The button clicked on this page lies hidden once the other page shows: the focus goes to
  // that page's first control.
  poste.click(kCommand3);
  poste.selectPage(window::kPageListe);
  EXPECT_EQ(focused(poste), kListedescodes);
}

// Alt+A is the click on Annuler: the selection file goes and the program ends, on each page.
TEST(Keyboard, AltAPressesAnnuler) {
  for (const int page : {window::kPageListe, window::kPageParametres}) {
    SCOPED_TRACE(page);
    Poste poste;
    (void)poste.catalogue(titles());
    poste.favourites({"Code A"});
    poste.start();
    if (page == window::kPageParametres) poste.selectPage(page);
    writeFile(poste.selection(), "\r\n\r\nA1\r\n");
    press(poste, alt('A'), "Alt+A");
    EXPECT_EQ(poste.toolkit.exitStatus(), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(poste.selection()));
  }
}

// The hint's access key moves the focus to the list, the control after it on its page.
TEST(Keyboard, TheHintsAccessKeyMovesToTheList) {
  Poste poste;
  (void)poste.catalogue(titles());
  poste.favourites({"Code A"});
  poste.start();
  press(poste, {Key::Tab, 0, false, false}, "Tab");
  ASSERT_EQ(focused(poste), kCommand1);
  press(poste, alt('L'), "Alt+L");
  EXPECT_EQ(focused(poste), kListedescodes);
  EXPECT_FALSE(poste.toolkit.exitStatus());
}

// Enter on a favourite writes the very file its double-click writes.
TEST(Keyboard, EnterOnAFavouriteExportsAsItsDoubleClick) {
  const Rows rows{row("Code A", "A", 1), row("Code B", "B2", 2), row("Code B", "B1", 3),
                  row("Code C", "C", 4)};
  std::string byMouse;
  {
    Poste poste;
    (void)poste.catalogue(rows);
    poste.favourites({"Code A", "Code B", "Code C"});
    poste.start();
    poste.doubleClickFavourite(1);
    ASSERT_EQ(poste.toolkit.exitStatus(), std::optional<int>(0));
    byMouse = readFile(poste.selection());
  }
  Poste poste;
  (void)poste.catalogue(rows);
  poste.favourites({"Code A", "Code B", "Code C"});
  poste.start();
  ASSERT_EQ(focused(poste), kListedescodes);
  press(poste, {Key::Down, 0, false, false}, "Down");
  press(poste, {Key::Down, 0, false, false}, "Down");
  ASSERT_EQ(poste.orbelind.fenetre().listBox(kListedescodes).currentIndex(), 1);
  press(poste, {Key::Enter, 0, false, false}, "Enter");
  EXPECT_EQ(poste.toolkit.exitStatus(), std::optional<int>(0));
  EXPECT_EQ(readFile(poste.selection()), byMouse);
  EXPECT_EQ(byMouse, "\r\n\r\nB13\r\nB22\r\n");
}

// Space and Enter on the tree toggle the selected node as its double-click does; the stored
// favourites follow on the way back.
TEST(Keyboard, SpaceAndEnterOnANodeToggleItsMark) {
  Poste poste;
  (void)poste.catalogue(titles());
  poste.favourites({"Code B"});
  poste.start();
  poste.selectPage(window::kPageParametres);
  ASSERT_EQ(focused(poste), kListeparam);
  const ui::TreeView& tree = poste.orbelind.fenetre().treeView(kListeparam);
  // Nothing is selected until the user picks a node: Space then changes nothing.
  press(poste, {Key::Space, 0, false, false}, "Space");
  EXPECT_EQ(tree.nodeImage(1), window::kImageNonSelectionne);
  press(poste, {Key::Down, 0, false, false}, "Down");
  ASSERT_EQ(tree.selectedNode(), 1);
  press(poste, {Key::Space, 0, false, false}, "Space");
  EXPECT_EQ(tree.nodeImage(1), window::kImageSelectionne);
  press(poste, {Key::Down, 0, false, false}, "Down");
  press(poste, {Key::Enter, 0, false, false}, "Enter");
  EXPECT_EQ(tree.nodeImage(2), window::kImageNonSelectionne);
  poste.selectPage(window::kPageListe);
  EXPECT_EQ(catalogue::favorisenregistres(*poste.store), (Lines{"Code A"}));
}

}  // namespace
}  // namespace orbelind::testing
