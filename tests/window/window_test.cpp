// The selection window on the real widgets: its layout, its start state and the exact list
// search.
#include <array>
#include <cmath>
#include <filesystem>

#include "jet/writer/writer.h"
#include "platform/layout.h"
#include "tests/window/harness.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;
namespace ui = platform::ui;

// Shows the window and lets the toolkit deliver its activation.
void showAndSettle(Sandbox& sandbox) {
  sandbox.orbelind.Show();
  ASSERT_TRUE(sandbox.robot->waitUntilActive(kWindow));
}

// Main on a small catalogue with four favourites, three of them among its code titles.
void startOnACatalogue(Sandbox& sandbox) {
  const std::string base = sandbox.dir / "base";
  std::filesystem::create_directories(base);
  jet::CatalogueWriter writer((std::filesystem::path(base) / "quilvane.dat").string(), {});
  for (const char* title : {"CODES BARRES", "Code promo été", "code fournisseur", "Code interne",
                            "Catalogue général"}) {
    writer.add({title, "R", 1});
  }
  writer.finish();
  sandbox.put("BASE", "CHEMIN", base);
  sandbox.put("ORBELINDE", "VERSION", "1.0.4");
  for (const char* title : {"CODES BARRES", "Code promo été", "Codé", "code fournisseur"})
    sandbox.orbelind.Listedescodes().addItem(title);
  sandbox.toolkit.deliver([&sandbox] { sandbox.module.Main(sandbox.toolkit, sandbox.orbelind); });
  ASSERT_TRUE(sandbox.robot->waitUntilActive(kWindow));
}

int pixels(std::int32_t twips, double dpi) {
  return static_cast<int>(std::lround(twips * dpi / 1440));
}

TEST(Window, LayoutFollowsTheForm) {
  Sandbox sandbox;
  showAndSettle(sandbox);
  ui::Robot& robot = *sandbox.robot;
  const ui::WindowLook look = robot.look(kWindow);
  EXPECT_EQ(look.title, "Sélection d'un code");
  // 5565 x 4665 twips, 15 twips a pixel at 96 dpi.
  EXPECT_EQ(look.clientWidth, pixels(5565, look.dpi));
  EXPECT_EQ(look.clientHeight, pixels(4665, look.dpi));
  EXPECT_FALSE(look.resizable);
  EXPECT_FALSE(look.minButton);
  EXPECT_FALSE(look.maxButton);
  EXPECT_TRUE(look.closeButton);
  EXPECT_TRUE(look.icon);
  EXPECT_TRUE(look.centred);
  // A page control sits relative to the tab control: Listedescodes at 60, 360 twips inside
  // SSTab1 at 60, 60.
  const ui::Rect list = robot.place(kWindow, kListedescodes);
  EXPECT_EQ(list.left, pixels(120, look.dpi));
  EXPECT_EQ(list.top, pixels(420, look.dpi));
  EXPECT_EQ(list.width, pixels(5355, look.dpi));
  EXPECT_EQ(robot.pageCaptions(kWindow, kSSTab1), (Lines{"Liste des codes", "Paramètres"}));
  EXPECT_EQ(sandbox.orbelind.fenetre().tabControl(kSSTab1).currentPage(), 0);
  // Access keys are not drawn.
  EXPECT_EQ(robot.drawnCaption(kWindow, kCommand1), "Annuler");
  EXPECT_EQ(robot.drawnCaption(kWindow, kMessage2),
            "Double-clic pour sélectionner un code complet");
  EXPECT_EQ(robot.pointerOver(kWindow, kCommand1), ui::Pointer::UpArrow);
  EXPECT_EQ(robot.pointerOver(kWindow, kListedescodes), ui::Pointer::UpArrow);
  // The graphical buttons in their colours, inside their borders.
  const ui::Rect notice = robot.place(kWindow, kMessage);
  EXPECT_EQ(robot.pixel(kWindow, notice.left + 8, notice.top + 8), (ui::Rgb{0xFF, 0xFF, 0x80}));
  const ui::Rect annuler = robot.place(kWindow, kCommand1);
  EXPECT_EQ(robot.pixel(kWindow, annuler.left + annuler.width - 6, annuler.top + 4),
            (ui::Rgb{0xC0, 0xC0, 0xC0}));
}

// Every control lies where the layout computed from the form puts it, at either resolution:
// the toolkit only places it there.
TEST(Window, EveryControlLiesWhereTheLayoutPutsIt) {
  const ui::FormSpec form = window::orbelindForm();
  for (const int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    Sandbox sandbox;
    sandbox.toolkit.setLayoutDpi(dpi);
    showAndSettle(sandbox);
    const ui::Layout layout = ui::layOut(form, dpi);
    const ui::WindowLook look = sandbox.robot->look(kWindow);
    EXPECT_EQ(look.clientWidth, layout.clientWidth);
    EXPECT_EQ(look.clientHeight, layout.clientHeight);
    for (const ui::PlacedControl& placed : layout.controls) {
      const std::string& name = placed.description->name;
      const ui::Rect shown = sandbox.robot->place(kWindow, name);
      EXPECT_EQ((std::array{shown.left, shown.top, shown.width, shown.height}),
                (std::array{placed.window.left, placed.window.top, placed.window.width,
                            placed.window.height}))
          << name;
    }
  }
}

// The hourglass is held over the whole window, its own controls included, until it is let go.
TEST(Window, ScreenPointerHeldOverTheControls) {
  Sandbox sandbox;
  showAndSettle(sandbox);
  sandbox.toolkit.setScreenPointer(ui::Pointer::Hourglass);
  for (const std::string_view control : {kCommand1, kListedescodes, kSSTab1})
    EXPECT_EQ(sandbox.robot->pointerOver(kWindow, control), ui::Pointer::Hourglass) << control;
  sandbox.toolkit.setScreenPointer(ui::Pointer::Default);
  EXPECT_EQ(sandbox.robot->pointerOver(kWindow, kCommand1), ui::Pointer::UpArrow);
  EXPECT_EQ(sandbox.robot->pointerOver(kWindow, kSSTab1), ui::Pointer::Default);
}

TEST(Window, StartStateWithoutFavourites) {
  Sandbox sandbox;
  showAndSettle(sandbox);
  EXPECT_EQ(sandbox.robot->drawnCaption(kWindow, kVersion), "v. 1.0.4");
  EXPECT_TRUE(sandbox.shown(kMessage));
  EXPECT_FALSE(sandbox.shown(kMessage2));
  EXPECT_TRUE(sandbox.shown(kListedescodes));
  EXPECT_FALSE(sandbox.shown(kResu));
  EXPECT_FALSE(sandbox.shown(kListeparam));
  EXPECT_FALSE(sandbox.orbelind.fenetre().treeView(kListeparam).visible());
}

TEST(Window, LegendShowsTheTwoPicturesOfTheImageList) {
  Sandbox sandbox;
  startOnACatalogue(sandbox);
  sandbox.robot->selectPage(kWindow, kSSTab1, window::kPageParametres);
  ui::Window& window = sandbox.orbelind.fenetre();
  const ui::ImageList& images = window.imageList(kImageList1);
  ASSERT_EQ(images.count(), 2);
  // A pixel of each picture that is opaque in one and of another colour in the other.
  int checked = 0;
  for (std::int32_t y = 0; y < 16 && checked < 3; ++y) {
    for (std::int32_t x = 0; x < 16 && checked < 3; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x);
      const std::uint32_t open = images.picture(window::kImageSelectionne).pixels[at];
      const std::uint32_t closed = images.picture(window::kImageNonSelectionne).pixels[at];
      if ((open >> 24) != 0xFF || (closed >> 24) != 0xFF || open == closed) continue;
      for (const auto& [name, pixel] : {std::pair{kImage1, open}, std::pair{kImage2, closed}}) {
        const ui::Rect place = sandbox.robot->place(kWindow, name);
        EXPECT_EQ(
            sandbox.robot->pixel(kWindow, place.left + x, place.top + y),
            (ui::Rgb{static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                     static_cast<std::uint8_t>(pixel)}))
            << name << " at " << x << ", " << y;
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 3);
}

TEST(Window, StartStateWithFavourites) {
  Sandbox sandbox;
  sandbox.orbelind.Listedescodes().addItem("CODES BARRES");
  sandbox.orbelind.Listedescodes().addItem("Code promo été");
  showAndSettle(sandbox);
  EXPECT_FALSE(sandbox.shown(kMessage));
  EXPECT_TRUE(sandbox.shown(kMessage2));
  EXPECT_EQ(sandbox.listItems(kListedescodes), (Lines{"CODES BARRES", "Code promo été"}));
}

TEST(Window, ChercherdanslisteFindsOnlyEqualItems) {
  struct Case {
    const char* name;
    Lines items;
    bool sorted;
    std::string text;
    std::int32_t expected;
  };
  const Lines abc{"ABC", "Code promo", "code promo été"};
  // The collation alone calls these equal; only the same upper-cased text is found.
  const Lines twins{"A25", "Code™ X", "A²5", "a1"};
  const Case cases[] = {
      {"empty list", {}, false, "ABC", -1},
      {"empty text, items there", abc, false, "", -1},
      {"same text", abc, false, "ABC", 0},
      {"other case", abc, false, "abc", 0},
      {"prefix is not found", abc, false, "AB", -1},
      {"longer is not found", abc, false, "ABCD", -1},
      {"a shorter title is not its extension", abc, false, "CODE PROMO", 1},
      {"accents count", abc, false, "code promo ete", -1},
      {"accents and case", abc, false, "CODE PROMO ÉTÉ", 2},
      {"first of equals", {"x", "Dup", "DUP"}, false, "dup", 1},
      {"sorted list, index in order", {"b-2", "A-1", "c-3", "a-10"}, true, "A-10", 1},
      {"collation twins, unsorted", twins, false, "a²5", 2},
      {"collation twins, sorted", twins, true, "a²5", 2},
      {"collation twin only", twins, false, "CODETM X", -1},
      {"collation twin only, sorted", twins, true, "CODETM X", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    ui::ListBox& list = sandbox.orbelind.fenetre().listBox(c.sorted ? kResu : kListedescodes);
    for (const std::string& item : c.items)
      list.addItem(item);
    EXPECT_EQ(window::chercherdansliste(list, c.text), c.expected);
  }
}

TEST(Window, SortedListOrdersWithoutRegardToCase) {
  Sandbox sandbox;
  ui::ListBox& resu = sandbox.orbelind.fenetre().listBox(kResu);
  for (const char* line : {"b-2", "A-1", "é-1", "a-10", "B-1", "e-2"})
    resu.addItem(line);
  const Lines order{"A-1", "a-10", "B-1", "b-2", "é-1", "e-2"};
  EXPECT_EQ(sandbox.listItems(kResu), order);
  EXPECT_EQ(resu.item(4), "é-1");
}

// Not an assertion about pixels: pictures of both pages for people to look at.
TEST(Window, PicturesOfEachPage) {
  const std::filesystem::path folder(ORBELIND_SCREENSHOT_DIR);
  std::filesystem::create_directories(folder);
  auto save = [&folder](Sandbox& sandbox, const char* name) {
    sandbox.robot->savePicture(kWindow, (folder / name).string());
  };
  {
    Sandbox sandbox;
    // The page "Paramètres" lists the catalogue's code titles, so this one runs on a catalogue.
    startOnACatalogue(sandbox);
    save(sandbox, "page-liste.png");
    sandbox.robot->selectPage(kWindow, kSSTab1, window::kPageParametres);
    save(sandbox, "page-parametres.png");
  }
  Sandbox empty;
  showAndSettle(empty);
  save(empty, "page-liste-vide.png");
}

}  // namespace
}  // namespace orbelind::testing
