// The return to the page "Liste des codes" on a catalogue of many code titles, on the real
// window of the edition's toolkit (Qt offscreen on Linux, Win32 under Wine for Windows): from
// the click on the tab to the window painted whole, the favourites rebuilt and stored. Three
// cases: after "Tout sélectionner" (every title a favourite), with the favourites stored before
// marked, and after "Tout désélectionner" (none).
//
//   orbelind-bench-window [TITLES [FAVOURITES [RUNS]]]     defaults: 20000 2000 3
//
// Each run starts a fresh window on the same catalogue, in a temporary folder; the figure is the
// median of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "jet/writer/writer.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/robot.h"
#include "platform/text.h"
#include "startup/module1.h"
#include "startup/settings_keys.h"
#include "tests/support/fake_program_facts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_settings.h"
#include "tests/window/toolkit_under_test.h"
#include "window/orbelind.h"
#include "window/orbelind_form.h"

#ifndef _WIN32
#include "platform/qt/qt_toolkit.h"
#endif

namespace {

using namespace orbelind;
using Clock = std::chrono::steady_clock;
namespace keys = startup::keys;
constexpr std::string_view kWindow = "Orbelind";

std::string title(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "Code %05d", i);
  return text;
}

enum class Case { AllSelected, StoredFavourites, NoneSelected };

// One window over the catalogue in `base`: the seconds from the click on "Liste des codes" to
// the window painted whole.
double oneRun(const std::string& base, int favourites, Case what) {
  orbelind::testing::TempDir dir;
  std::filesystem::create_directories(dir / "tmp");
  const std::unique_ptr<platform::SettingsStore> settings =
      orbelind::testing::makeTestSettingsStore(dir);
  const std::unique_ptr<platform::IniFile> ini = platform::makeIniFile();
  const std::unique_ptr<platform::FileSystem> files = platform::makeFileSystem();
  orbelind::testing::FakeProgramFacts program{
      dir / "programme", dir / "tmp" + std::string(1, platform::kPathSeparator)};
  platform::Text text;
  orbelind::testing::ToolkitUnderTest toolkit{text, std::string(window::kCaption)};
  const std::unique_ptr<platform::ui::Robot> robot = platform::ui::makeRobot(toolkit);
  startup::Module1 module{{*settings, *ini, *files, program}};
  window::Orbelind orbelind{toolkit, module, text};

  settings->put(keys::kApplication, keys::orbelinde::kSection, keys::orbelinde::kVersion, "1.0.4");
  settings->put(keys::kApplication, keys::base::kSection, keys::base::kChemin, base);
  std::vector<std::pair<std::string, std::string>> stored;
  const int count = what == Case::StoredFavourites ? favourites : 0;
  for (int i = 1; i <= count; ++i) {
    // Spread over the catalogue, every tenth title.
    stored.emplace_back(keys::numbered(keys::orbelinde::kCode, i), title(i * 10));
  }
  stored.emplace_back(std::string(keys::orbelinde::kNb), std::to_string(count));
  settings->putAll(keys::kApplication, keys::orbelinde::kSection, stored);

  toolkit.deliver([&] { module.Main(toolkit, orbelind); });
  if (toolkit.exitStatus() || !robot->waitUntilActive(kWindow)) {
    std::fprintf(stderr, "the window did not open\n");
    std::exit(1);
  }
  robot->selectPage(kWindow, window::controls::kSSTab1, window::kPageParametres);
  robot->settle();
  if (what == Case::AllSelected) robot->click(kWindow, window::controls::kCommand2);
  if (what == Case::NoneSelected) robot->click(kWindow, window::controls::kCommand3);
  robot->settle();

  const Clock::time_point start = Clock::now();
  robot->selectPage(kWindow, window::controls::kSSTab1, window::kPageListe);
  robot->settle();
  // Reading a pixel paints the whole window first.
  (void)robot->pixel(kWindow, 10, 40);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  const auto shown = robot->listItems(kWindow, window::controls::kListedescodes).size();
  const std::size_t expected = what == Case::AllSelected        ? static_cast<std::size_t>(-1)
                               : what == Case::StoredFavourites ? static_cast<std::size_t>(count)
                                                                : 0;
  if (expected != static_cast<std::size_t>(-1) && shown != expected) {
    std::fprintf(stderr, "the list shows %zu favourites, not %zu\n", shown, expected);
    std::exit(1);
  }
  robot->close(kWindow);
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  platform::qt::Application application(argv[0]);
#endif
  const int titles = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int favourites = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

  orbelind::testing::TempDir catalogueDir;
  const std::string base = catalogueDir / "base";
  std::filesystem::create_directories(base);
  {
    jet::CatalogueWriter writer((std::filesystem::path(base) / "quilvane.dat").string(), {});
    for (int i = 1; i <= titles; ++i)
      writer.add({title(i), "R" + std::to_string(i), i});
    writer.finish();
  }
  struct Named {
    const char* name;
    Case what;
  };
  for (const Named& c : {Named{"after Tout sélectionner", Case::AllSelected},
                         Named{"with the stored favourites", Case::StoredFavourites},
                         Named{"after Tout désélectionner", Case::NoneSelected}}) {
    std::vector<double> seconds;
    seconds.reserve(static_cast<std::size_t>(runs));
    for (int run = 0; run < runs; ++run)
      seconds.push_back(oneRun(base, favourites, c.what));
    const int shown = c.what == Case::AllSelected        ? titles
                      : c.what == Case::StoredFavourites ? favourites
                                                         : 0;
    std::printf(
        "back to Liste des codes %-28s %6d favourites of %d titles: %8.3f s (median of %d)\n",
        c.name, shown, titles, median(seconds), runs);
  }
  // Of which the settings store's share: the favourites and NB put in one putAll.
  {
    orbelind::testing::TempDir dir;
    const std::unique_ptr<platform::SettingsStore> settings =
        orbelind::testing::makeTestSettingsStore(dir);
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 1; i <= titles; ++i)
      values.emplace_back(keys::numbered(keys::orbelinde::kCode, i), title(i));
    values.emplace_back(std::string(keys::orbelinde::kNb), std::to_string(titles));
    const Clock::time_point start = Clock::now();
    settings->putAll(keys::kApplication, keys::orbelinde::kSection, values);
    std::printf("of which the store's putAll of %d favourites and NB:              %8.3f s\n",
                titles, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return 0;
}
