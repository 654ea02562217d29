// Where the controls of a form lie in pixels, computed once for every toolkit.
#include "platform/layout.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/error.h"

namespace orbelind::platform::ui {
namespace {

TEST(Layout, TwipsToPixelsRoundsToTheNearest) {
  struct Case {
    std::int32_t twips;
    std::int32_t dpi;
    std::int32_t pixels;
  };
  for (const Case c : {Case{0, 96, 0}, Case{15, 96, 1}, Case{7, 96, 0}, Case{8, 96, 1},
                       Case{353, 96, 24}, Case{353, 144, 35}, Case{5565, 96, 371},
                       Case{5565, 144, 557}, Case{-8, 96, -1}, Case{5, 120, 0}, Case{6, 120, 1}}) {
    EXPECT_EQ(pixels(c.twips, c.dpi), c.pixels) << c.twips << " twips at " << c.dpi;
  }
}

FormSpec form() {
  FormSpec described;
  described.name = "Essai";
  described.clientWidth = 5565;
  described.clientHeight = 4665;
  ControlSpec tabs;
  tabs.kind = ControlKind::TabControl;
  tabs.name = "Onglets";
  tabs.place = {60, 60, 5475, 4395};
  tabs.pages = {"Un", "Deux"};
  tabs.tabsPerRow = 3;
  tabs.tabHeight = 353;
  ControlSpec list;
  list.kind = ControlKind::ListBox;
  list.name = "Liste";
  list.container = "Onglets";
  list.page = 1;
  list.place = {60, 360, 5355, 3765};
  ControlSpec images;
  images.kind = ControlKind::ImageList;
  images.name = "Images";
  described.controls = {tabs, list, images};
  return described;
}

// A control on a page is placed in twips relative to the whole tab control, strip included;
// its page begins at the foot of the strip, so the list's top edge lies right below it.
TEST(Layout, PageControlsLieBelowTheStrip) {
  const FormSpec described = form();
  const Layout layout = layOut(described, 96);
  EXPECT_EQ(layout.clientWidth, 371);
  EXPECT_EQ(layout.clientHeight, 311);
  ASSERT_EQ(layout.controls.size(), 2U);  // an image list takes no room
  const PlacedTabs& tabs = *layout.findTabs("Onglets");
  EXPECT_EQ(tabs.stripHeight, 24);
  EXPECT_EQ(tabs.tabWidth, 365 / 3);
  EXPECT_EQ((std::array{tabs.pages.left, tabs.pages.top, tabs.pages.width, tabs.pages.height}),
            (std::array{0, 24, 365, 293 - 24}));
  const PlacedControl& list = *layout.find("Liste");
  EXPECT_EQ((std::array{list.window.left, list.window.top, list.window.width, list.window.height}),
            (std::array{8, 28, 357, 251}));
  EXPECT_EQ((std::array{list.local.left, list.local.top}), (std::array{4, 0}));
  // At 144 dpi the same form, one and a half times larger, edges rounded.
  const Layout larger = layOut(described, 144);
  EXPECT_EQ(larger.findTabs("Onglets")->stripHeight, 35);
  const PlacedControl& big = *larger.find("Liste");
  EXPECT_EQ((std::array{big.window.left, big.window.top, big.window.width, big.window.height}),
            (std::array{12, 42, 536, 377}));
  // The 7 twips between the strip's foot and the list are a pixel here.
  EXPECT_EQ((std::array{big.local.left, big.local.top}), (std::array{6, 1}));
}

TEST(Layout, AControlOnAMissingPageIsRefused) {
  FormSpec described = form();
  described.controls[1].page = 2;
  EXPECT_THROW((void)layOut(described, 96), Error);
  described.controls[1].page = 0;
  described.controls[1].container = "Ailleurs";
  EXPECT_THROW((void)layOut(described, 96), Error);
  described = form();
  described.controls.push_back(described.controls[1]);
  EXPECT_THROW((void)layOut(described, 96), Error);
}

}  // namespace
}  // namespace orbelind::platform::ui
