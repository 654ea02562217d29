// The toolkit's contract on a small form of its own: the end of the program, failures at the
// dispatch boundary, the tab control's reports, list and tree behaviour, the screen pointer.
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "platform/error.h"
#include "tests/window/harness.h"

namespace orbelind::testing {
namespace {

namespace ui = platform::ui;
using ui::MessageIcon;

constexpr std::string_view kEssai = "Essai";

ui::FormSpec smallForm() {
  ui::FormSpec form;
  form.name = kEssai;
  form.caption = "Essai";
  form.clientWidth = 4000;
  form.clientHeight = 3000;
  form.font = {"MS Sans Serif", 8.25};
  ui::ControlSpec tabs;
  tabs.kind = ui::ControlKind::TabControl;
  tabs.name = "Onglets";
  tabs.place = {0, 0, 4000, 3000};
  tabs.pages = {"Un", "Deux"};
  tabs.tabHeight = 350;
  tabs.reportsClick = true;
  ui::ControlSpec button;
  button.kind = ui::ControlKind::CommandButton;
  button.name = "Bouton";
  button.container = "Onglets";
  button.place = {100, 400, 1200, 400};
  button.caption = "&Ok";
  button.reportsClick = true;
  ui::ControlSpec list;
  list.kind = ui::ControlKind::ListBox;
  list.name = "Liste";
  list.container = "Onglets";
  list.place = {100, 900, 3000, 1800};
  list.reportsDoubleClick = true;
  ui::ControlSpec images;
  images.kind = ui::ControlKind::ImageList;
  images.name = "Images";
  images.images = {{"un", {1, 1, {0xFF000000}}}, {"deux", {1, 1, {0xFFFFFFFF}}}};
  ui::ControlSpec tree;
  tree.kind = ui::ControlKind::TreeView;
  tree.name = "Arbre";
  tree.container = "Onglets";
  tree.page = 1;
  tree.place = {100, 400, 3000, 2000};
  tree.imageList = "Images";
  tree.reportsDoubleClick = true;
  form.controls = {tabs, button, list, images, tree};
  return form;
}

// Records every event; each may be given something to do.
struct Recorder final : ui::FormEvents {
  std::vector<std::string> events;
  std::function<void(std::string_view)> onClick;
  void activate() override { events.emplace_back("activate"); }
  void click(std::string_view control) override {
    events.push_back("click " + std::string(control));
    if (onClick) onClick(control);
  }
  void doubleClick(std::string_view control) override {
    events.push_back("dblclick " + std::string(control));
  }
};

struct Bench {
  platform::Text text;
  ToolkitUnderTest toolkit{text, "Programme"};
  std::unique_ptr<ui::Robot> robot = ui::makeRobot(toolkit);
  Recorder recorder;
  std::unique_ptr<ui::Window> window = toolkit.createWindow(smallForm(), recorder);

  Bench() {
    window->show();
    EXPECT_TRUE(robot->waitUntilActive(kEssai));
  }
  void clickButton() const { robot->click(kEssai, "Bouton"); }
  void selectTab(int index) const { robot->selectPage(kEssai, "Onglets", index); }
};

bool contains(const std::vector<std::string>& events, std::string_view event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

TEST(Toolkit, EndOfProgramStopsEveryLaterEvent) {
  Bench bench;
  bool after = false;
  bench.recorder.onClick = [&after](std::string_view) {
    ui::endProgram(7);
    after = true;  // never reached
  };
  bench.clickButton();
  EXPECT_FALSE(after);
  EXPECT_EQ(bench.toolkit.exitStatus(), std::optional<int>(7));
  EXPECT_FALSE(bench.robot->windowShown(kEssai));
  const std::vector<std::string> before = bench.recorder.events;
  bench.toolkit.deliver([&bench] { bench.recorder.click("late"); });
  bench.recorder.onClick = nullptr;
  bench.clickButton();
  EXPECT_EQ(bench.recorder.events, before);
}

TEST(Toolkit, FailureInAHandlerShowsItsTextThenEnds) {
  Bench bench;
  bench.recorder.onClick = [](std::string_view) { throw std::runtime_error("disque plein"); };
  const auto answerer = bench.robot->answerBoxes();
  bench.clickButton();
  ASSERT_EQ(answerer->seen().size(), 1U);
  EXPECT_EQ(answerer->seen()[0].text, "disque plein");
  EXPECT_EQ(answerer->seen()[0].title, "Programme");
  EXPECT_EQ(answerer->seen()[0].icon, MessageIcon::Critical);
  EXPECT_EQ(bench.toolkit.exitStatus(), std::optional<int>(ui::kExitUnexpectedFailure));
}

TEST(Toolkit, MessageBoxReturnsWhenDismissed) {
  Bench bench;
  const auto answerer = bench.robot->answerBoxes();
  bench.toolkit.messageBox("ligne 1\nligne 2", MessageIcon::Information, "Titre");
  ASSERT_EQ(answerer->seen().size(), 1U);
  EXPECT_EQ(answerer->seen()[0].text, "ligne 1\nligne 2");
  EXPECT_EQ(answerer->seen()[0].title, "Titre");
  EXPECT_EQ(answerer->seen()[0].icon, MessageIcon::Information);
  EXPECT_FALSE(bench.toolkit.exitStatus());
}

// A handler waiting on a message box does not go on when another event ended the program.
TEST(Toolkit, EndWhileAMessageBoxWaitsUnwindsItsCaller) {
  Bench bench;
  bool after = false;
  bench.recorder.onClick = [&bench, &after](std::string_view) {
    bench.robot->after(20, [&bench] { bench.toolkit.deliver([] { ui::endProgram(4); }); });
    bench.toolkit.messageBox("attente", MessageIcon::Information, "Titre");
    after = true;
  };
  bench.clickButton();
  EXPECT_FALSE(after);
  EXPECT_EQ(bench.toolkit.exitStatus(), std::optional<int>(4));
}

TEST(Toolkit, RunReturnsTheStatusTheProgramEndedWith) {
  {
    Bench bench;
    EXPECT_EQ(bench.toolkit.run([] { ui::endProgram(3); }), 3);
  }
  {
    Bench bench;
    bench.robot->after(10, [&bench] { bench.robot->close(kEssai); });
    EXPECT_EQ(bench.toolkit.run([] {}), 0);
    // The close box runs no handler.
    for (const std::string& event : bench.recorder.events)
      EXPECT_EQ(event.find("click"), std::string::npos) << event;
  }
  {
    Bench bench;
    bench.recorder.onClick = [](std::string_view) { ui::endProgram(5); };
    bench.robot->after(10, [&bench] { bench.clickButton(); });
    EXPECT_EQ(bench.toolkit.run([] {}), 5);
  }
}

TEST(Toolkit, TabControlReportsOnlyPageChanges) {
  Bench bench;
  bench.recorder.events.clear();
  bench.selectTab(0);
  EXPECT_TRUE(bench.recorder.events.empty());
  std::int32_t pageSeen = -1;
  bench.recorder.onClick = [&bench, &pageSeen](std::string_view) {
    pageSeen = bench.window->tabControl("Onglets").currentPage();
  };
  bench.selectTab(1);
  EXPECT_EQ(bench.recorder.events, std::vector<std::string>{"click Onglets"});
  EXPECT_EQ(pageSeen, 1);
  EXPECT_TRUE(bench.robot->shown(kEssai, "Arbre"));
  EXPECT_FALSE(bench.robot->shown(kEssai, "Liste"));
}

TEST(Toolkit, ListBoxCurrentItemAndDoubleClick) {
  Bench bench;
  ui::ListBox& list = bench.window->listBox("Liste");
  for (const char* item : {"un", "deux", "trois"})
    list.addItem(item);
  EXPECT_EQ(list.currentIndex(), -1);
  EXPECT_EQ(bench.robot->listItems(kEssai, "Liste"), (Lines{"un", "deux", "trois"}));
  bench.recorder.events.clear();
  bench.robot->doubleClickItem(kEssai, "Liste", 1);
  EXPECT_EQ(list.currentIndex(), 1);
  EXPECT_EQ(bench.recorder.events, std::vector<std::string>{"dblclick Liste"});
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.currentIndex(), -1);
  EXPECT_TRUE(bench.robot->listItems(kEssai, "Liste").empty());
  EXPECT_THROW((void)list.item(0), platform::Error);
}

TEST(Toolkit, TreeNodesByOneBasedIndex) {
  Bench bench;
  bench.selectTab(1);
  ui::TreeView& tree = bench.window->treeView("Arbre");
  tree.addNode("Code A", 1);
  tree.addNode("Code B", 2);
  EXPECT_EQ(tree.nodeCount(), 2);
  EXPECT_EQ(tree.nodeText(2), "Code B");
  EXPECT_EQ(tree.selectedNode(), 0);
  tree.setNodeImage(2, 1);
  EXPECT_EQ(tree.nodeImage(2), 1);
  bench.robot->doubleClickNode(kEssai, "Arbre", "Code A");
  EXPECT_EQ(tree.selectedNode(), 1);
  EXPECT_TRUE(contains(bench.recorder.events, "dblclick Arbre"));
  EXPECT_THROW(tree.setNodeImage(1, 3), platform::Error);
  EXPECT_THROW((void)tree.nodeText(0), platform::Error);
}

TEST(Toolkit, LookupsNameTheMissingControl) {
  Bench bench;
  try {
    (void)bench.window->label("Bouton");
    FAIL() << "a button served as a label";
  } catch (const platform::Error& error) {
    EXPECT_NE(std::string(error.what()).find("label named Bouton"), std::string::npos)
        << error.what();
  }
}

TEST(Toolkit, ScreenPointer) {
  Bench bench;
  bench.toolkit.setScreenPointer(ui::Pointer::Hourglass);
  EXPECT_EQ(bench.robot->screenPointer(), ui::Pointer::Hourglass);
  bench.toolkit.setScreenPointer(ui::Pointer::Arrow);
  EXPECT_EQ(bench.robot->screenPointer(), ui::Pointer::Arrow);
  bench.toolkit.setScreenPointer(ui::Pointer::Default);
  EXPECT_EQ(bench.robot->screenPointer(), ui::Pointer::Default);
}

}  // namespace
}  // namespace orbelind::testing
