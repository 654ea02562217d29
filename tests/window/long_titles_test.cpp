// A favourite's title wider than the list can still be read to its end: the list scrolls
// sideways as far as its widest item, and no further once the long titles are gone.
#include <string>

#include "tests/window/harness.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;
namespace ui = platform::ui;

TEST(LongTitles, TheListScrollsToTheEndOfItsWidestTitle) {
  Sandbox sandbox;
  sandbox.orbelind.Show();
  ASSERT_TRUE(sandbox.robot->waitUntilActive(kWindow));
  ui::ListBox& list = sandbox.orbelind.Listedescodes();
  std::string title = "Code ";
  while (title.size() < 300)
    title += "fournisseur ";
  title.resize(299);
  title += "Z";
  sandbox.toolkit.deliver([&] {
    list.addItem("CODE court");
    list.addItem(title);
    list.addItem("Code moyen, un peu plus long");
  });
  ui::SidewaysReach seen = sandbox.robot->sidewaysReach(kWindow, kListedescodes);
  EXPECT_GT(seen.widest, seen.view) << "a title of 300 characters fits in the list";
  EXPECT_GE(seen.reach, seen.widest);

  // A shorter list scrolls no more than it needs.
  sandbox.toolkit.deliver([&] {
    list.clear();
    list.addItem("CODE court");
  });
  seen = sandbox.robot->sidewaysReach(kWindow, kListedescodes);
  EXPECT_LT(seen.widest, seen.view);
  EXPECT_EQ(seen.reach, seen.view);

  // A long title added to a list shown and laid out already widens it too.
  sandbox.toolkit.deliver([&] { list.addItem(title); });
  seen = sandbox.robot->sidewaysReach(kWindow, kListedescodes);
  EXPECT_GE(seen.reach, seen.widest);
  EXPECT_GT(seen.reach, seen.view);
}

}  // namespace
}  // namespace orbelind::testing
