// The start of the program on the real widgets: Main opens the catalogue, fills the favourites,
// shows the window; or ends before any window when there is no catalogue.
#include <array>
#include <filesystem>
#include <fstream>

#include "catalogue/ouvrirbase.h"
#include "jet/writer/writer.h"
#include "tests/window/harness.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#endif

namespace orbelind::testing {
namespace {

using namespace window::controls;
namespace keys = startup::keys;
namespace ui = platform::ui;

// A sandbox whose host has this version installed, so start-up goes to the catalogue.
void installed(Sandbox& sandbox) {
  sandbox.put(keys::orbelinde::kSection, keys::orbelinde::kVersion, "1.0.4");
}

// Runs Main at the toolkit's dispatch boundary, as the program does, and lets the window
// settle.
void start(Sandbox& sandbox) {
  sandbox.toolkit.deliver([&sandbox] { sandbox.module.Main(sandbox.toolkit, sandbox.orbelind); });
  if (sandbox.robot->windowShown(kWindow)) {
    EXPECT_TRUE(sandbox.robot->waitUntilActive(kWindow));
  }
  sandbox.robot->settle();
}

// A catalogue made by the catalogue writer from rows (titre, référence, numart), in the
// sandbox's folder named by BASE\CHEMIN.
void catalogue(Sandbox& sandbox, const std::vector<std::array<std::string, 3>>& rows) {
  const std::string folder = sandbox.dir / "base";
  std::filesystem::create_directories(folder);
  jet::CatalogueWriter writer((std::filesystem::path(folder) / "quilvane.dat").string(), {});
  for (const auto& row : rows)
    writer.add({row[0], row[1], std::stoi(row[2])});
  writer.finish();
  sandbox.put(keys::base::kSection, keys::base::kChemin, folder);
}

std::vector<std::array<std::string, 3>> someRows() {
  return {
      {"Code promo été", "PR-1", "101"},
      {"CODES BARRES", "CB-7", "7"},
      {"Catalogue général", "CG-1", "1"},
  };
}

TEST(Start, FavouritesInStoredOrderWithoutEmptyEntries) {
  Sandbox sandbox;
  installed(sandbox);
  catalogue(sandbox, someRows());
  sandbox.put("ORBELINDE", "NB", "3");
  sandbox.put("ORBELINDE", "CODE1", "CODES BARRES");
  sandbox.put("ORBELINDE", "CODE2", "");
  sandbox.put("ORBELINDE", "CODE3", "Code promo été");
  sandbox.put("ORBELINDE", "CODE4", "left from a longer list");
  start(sandbox);
  EXPECT_FALSE(sandbox.toolkit.exitStatus());
  EXPECT_TRUE(sandbox.robot->windowShown(kWindow));
  EXPECT_EQ(sandbox.listItems(kListedescodes), (Lines{"CODES BARRES", "Code promo été"}));
  EXPECT_FALSE(sandbox.shown(kMessage));
  EXPECT_TRUE(sandbox.shown(kMessage2));
  EXPECT_EQ(sandbox.robot->drawnCaption(kWindow, kVersion), "v. 1.0.4");
}

TEST(Start, NbThatIsNoCountOpensOnTheEmptyNotice) {
  // Nothing: NB never stored.
  for (const std::optional<std::string>& nb :
       {std::optional<std::string>(), std::optional<std::string>("abc"),
        std::optional<std::string>("-1"), std::optional<std::string>("-40000"),
        std::optional<std::string>("0")}) {
    SCOPED_TRACE(nb.value_or("missing"));
    Sandbox sandbox;
    installed(sandbox);
    catalogue(sandbox, someRows());
    if (nb) sandbox.put("ORBELINDE", "NB", *nb);
    sandbox.put("ORBELINDE", "CODE1", "CODES BARRES");
    start(sandbox);
    EXPECT_FALSE(sandbox.toolkit.exitStatus());
    EXPECT_TRUE(sandbox.robot->windowShown(kWindow));
    EXPECT_TRUE(sandbox.listItems(kListedescodes).empty());
    EXPECT_TRUE(sandbox.shown(kMessage));
    EXPECT_FALSE(sandbox.shown(kMessage2));
  }
}

#ifndef _WIN32
// The real program, as the host starts it: no catalogue, so no window and a failure status.
// (The Windows edition's program is checked the same way under Wine, end to end.)
// It reads no command line, so options Qt would otherwise take change nothing.
// A named pipe in the catalogue's place ends it the same way, at once.
TEST(Start, MissingCatalogueEndsSilentlyWithAStatus) {
  struct Case {
    const char* arguments;
    bool pipe;
  };
  for (const Case& c :
       {Case{"", false}, Case{" -platform xcb -style nowhere", false}, Case{"", true}}) {
    SCOPED_TRACE(std::string(c.arguments) + (c.pipe ? " (named pipe)" : ""));
    TempDir dir;
    if (c.pipe) {
      std::filesystem::create_directories(dir / "nowhere");
      ASSERT_EQ(::mkfifo((dir / "nowhere/quilvane.dat").c_str(), 0600), 0);
    }
    const std::string config = dir / "config";
    std::filesystem::create_directories(config + "/QUILVANE");
    std::ofstream(config + "/QUILVANE/settings.ini")
        << "[BASE]\nCHEMIN=" << dir / "nowhere"
        << "\nAPPLICATION=" << dir / "host"
        << "\n[ORBELINDE]\nVERSION=1.0.4\nNB=1\nCODE1=Code promo\n";
    // As a desktop session provides it; without it Qt says so on standard error.
    const std::string runtime = dir / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string output = dir / "output";
    const std::string command =
        "XDG_CONFIG_HOME='" + config + "' TMPDIR='" + dir.path().string() + "' XDG_RUNTIME_DIR='" +
        runtime + "' QT_QPA_PLATFORM=offscreen timeout 30 '" ORBELIND_BIN_DIR "/orbelind'" +
        c.arguments + " >'" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), catalogue::kExitCatalogueUnavailable);
    EXPECT_EQ(readFile(output), "");
  }
}
#endif

TEST(Start, CatalogueWithoutGenerelienOpensThenReportsTheEngineError) {
  const std::string reference = referenceJetDir();
  if (reference.empty()) GTEST_SKIP() << "no reference Jet files in ../shared/jet on this machine";
  Sandbox sandbox;
  installed(sandbox);
  std::filesystem::create_directories(sandbox.dir / "base");
  std::filesystem::copy_file(std::filesystem::path(reference) / "testV1997.mdb",
                             sandbox.dir.path() / "base" / "quilvane.dat");
  sandbox.put("BASE", "CHEMIN", sandbox.dir / "base");
  sandbox.put("ORBELINDE", "NB", "1");
  sandbox.put("ORBELINDE", "CODE1", "Code promo");
  start(sandbox);
  EXPECT_FALSE(sandbox.toolkit.exitStatus());
  EXPECT_TRUE(sandbox.robot->windowShown(kWindow));
  EXPECT_EQ(sandbox.listItems(kListedescodes), Lines{"Code promo"});

  // The first read path that needs the table reports why it cannot work, then ends.
  const auto answerer = sandbox.robot->answerBoxes();
  sandbox.robot->selectPage(kWindow, kSSTab1, window::kPageParametres);
  ASSERT_EQ(answerer->seen().size(), 1U);
  const std::string expected = "Le catalogue " +
                               (sandbox.dir.path() / "base" / "quilvane.dat").string() +
                               " ne peut pas être lu : ";
  EXPECT_EQ(answerer->seen()[0].text.rfind(expected, 0), 0U) << answerer->seen()[0].text;
  EXPECT_NE(answerer->seen()[0].text.find("generelien"), std::string::npos)
      << answerer->seen()[0].text;
  EXPECT_EQ(answerer->seen()[0].icon, ui::MessageIcon::Critical);
  EXPECT_EQ(answerer->seen()[0].title, "Sélection d'un code");
  EXPECT_EQ(sandbox.toolkit.exitStatus(), std::optional<int>(ui::kExitUnexpectedFailure));
  EXPECT_FALSE(sandbox.robot->windowShown(kWindow));
}

}  // namespace
}  // namespace orbelind::testing
