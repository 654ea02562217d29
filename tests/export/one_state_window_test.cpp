// The export and the tree of code titles on the real window while a writer of the host's kind
// changes the catalogue in place.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "catalogue/code_titles.h"
#include "catalogue/export_lines.h"
#include "catalogue/one_state.h"
#include "jet/writer/host_writer.h"
#include "tests/export/poste.h"
#include "tests/support/writer_pace.h"
#include "window/orbelind.h"

namespace orbelind::testing {
namespace {

using namespace window::controls;
using namespace std::chrono_literals;
namespace ui = platform::ui;

constexpr std::string_view kCode = "Code promo été";

// The catalogue of `poste`, its path, given to a host writer.
std::string cataloguePath(Poste& poste) {
  const std::string folder = poste.dir / "base";
  std::filesystem::create_directories(folder);
  poste.put(startup::keys::base::kSection, startup::keys::base::kChemin, folder);
  return (std::filesystem::path(folder) / "quilvane.dat").string();
}

Lines treeTitles(Poste& poste) {
  Lines out;
  const ui::TreeView& tree = poste.orbelind.fenetre().treeView(kListeparam);
  for (std::int32_t i = 1; i <= tree.nodeCount(); ++i)
    out.push_back(tree.nodeText(i));
  return out;
}

// Each run exports, or fills the tree, while the writer commits: what it shows or writes is
// what one of the writer's states gives.
TEST(OneStateWindow, ExportAndTreeGiveOneStateOfAWriterAtWork) {
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Poste poste;
    const std::string path = cataloguePath(poste);
    jet::HostWriter writer(path,
                           {.rows = 3000, .states = 6, .seed = static_cast<std::uint32_t>(run)});
    std::set<std::string> selections;
    std::set<Lines> trees;
    for (std::size_t i = 0; i < writer.stateCount(); ++i) {
      const jet::Database database = jet::Database::fromBytes("state", writer.state(i));
      catalogue::TableLiens tableliens(database);
      selections.insert(window::contenuselection(
          catalogue::exportLines(tableliens, poste.text, std::string(kCode))));
      trees.insert(catalogue::CodeTitles(database).read());
    }
    poste.favourites({std::string(kCode)});
    poste.start();
    const auto answerer = poste.robot->answerBoxes();
    std::atomic<bool> stop = false;
    const auto pace = calmPace(
        writer,
        [&] {
          const std::unique_ptr<catalogue::Basecodes> base = catalogue::openCatalogue(path);
          (void)catalogue::exportLines(base->tableliens(), poste.text, std::string(kCode));
          (void)catalogue::CodeTitles(base->database()).read();
        },
        20ms);
    std::thread host([&] { writer.run(60s, pace, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (run % 5)));
    if (run % 2 == 0) {
      poste.doubleClickFavourite(0);
      stop = true;
      host.join();
      EXPECT_EQ(poste.toolkit.exitStatus(), std::optional<int>(0));
      if (poste.toolkit.exitStatus() == std::optional<int>(0)) {
        EXPECT_EQ(selections.count(readFile(poste.selection())), 1U);
      }
    } else {
      poste.selectPage(window::kPageParametres);
      stop = true;
      host.join();
      EXPECT_FALSE(poste.toolkit.exitStatus());
      EXPECT_EQ(trees.count(treeTitles(poste)), 1U);
    }
    for (const auto& box : answerer->seen())
      ADD_FAILURE() << box.text;
  }
}

// Writers that never pause: the export says the catalogue is being updated, and leaves no
// select.tmp, not even an earlier one. A short read that meets none of their writes (a machine
// with few cores may run none of them meanwhile) stands, so the export is tried again, within a
// bound, until one meets them.
TEST(OneStateWindow, ACatalogueThatKeepsChangingIsBeingUpdated) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    Poste poste;
    const std::string path = cataloguePath(poste);
    RestlessWriters restless(path);
    writeFile(poste.selection(), "\r\n\r\nfrom an earlier export\r\n");
    poste.favourites({std::string(kCode)});
    poste.start();
    restless.start();
    const auto answerer = poste.robot->answerBoxes();
    poste.doubleClickFavourite(0);
    restless.stop();
    if (poste.toolkit.exitStatus() == std::optional<int>(0)) continue;
    EXPECT_EQ(poste.toolkit.exitStatus(), std::optional<int>(ui::kExitUnexpectedFailure));
    ASSERT_EQ(answerer->seen().size(), 1U);
    EXPECT_EQ(answerer->seen()[0].text,
              "Le catalogue " + path + " est en cours de mise à jour ; réessayez dans un instant.");
    EXPECT_FALSE(std::filesystem::exists(poste.selection()));
    return;
  }
  ADD_FAILURE() << "every export stood while the writers never paused";
}

}  // namespace
}  // namespace orbelind::testing
