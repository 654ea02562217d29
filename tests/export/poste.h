#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/writer/writer.h"
#include "platform/error.h"
#include "tests/support/test_settings.h"
#include "tests/window/harness.h"

// A user's desk for the export and the editor: the real window over real services in a
// temporary folder, a catalogue made by the writer, and a settings store whose puts can be
// made to fail.
namespace orbelind::testing {

using jet::CatalogueRow;
using Rows = std::vector<CatalogueRow>;

inline CatalogueRow row(std::optional<std::string> titre, std::optional<std::string> reference,
                        std::optional<std::int32_t> numart) {
  return {std::move(titre), std::move(reference), numart};
}

// The real store, except that a put of `failingKey` fails as a full disk would.
class FlakySettings final : public platform::SettingsStore {
 public:
  explicit FlakySettings(platform::SettingsStore& real) : real_(real) {}
  [[nodiscard]] std::string get(std::string_view application, std::string_view section,
                                std::string_view key, std::string_view fallback) const override {
    return real_.get(application, section, key, fallback);
  }
  void put(std::string_view application, std::string_view section, std::string_view key,
           std::string_view value) override {
    if (key == failingKey) {
      throw platform::Error("cannot store " + std::string(key) + ": no space left on device");
    }
    real_.put(application, section, key, value);
  }
  // As the real store does it, unless a put is to fail: then one by one, so that the values
  // before the failing one are stored.
  void putAll(std::string_view application, std::string_view section,
              const std::vector<std::pair<std::string, std::string>>& values) override {
    if (failingKey.empty()) {
      real_.putAll(application, section, values);
    } else {
      SettingsStore::putAll(application, section, values);
    }
  }
  std::string failingKey;

 private:
  platform::SettingsStore& real_;
};

struct Poste {
  TempDir dir;
  std::unique_ptr<platform::SettingsStore> store = makeTestSettingsStore(dir);
  FlakySettings settings{*store};
  std::unique_ptr<platform::IniFile> ini = platform::makeIniFile();
  std::unique_ptr<platform::FileSystem> files = platform::makeFileSystem();
  FakeProgramFacts program{dir / "programme",
                           dir / "tmp" + std::string(1, platform::kPathSeparator)};
  platform::Text text;
  ToolkitUnderTest toolkit{text, std::string(window::kCaption)};
  std::unique_ptr<platform::ui::Robot> robot = platform::ui::makeRobot(toolkit);
  startup::Module1 module{{settings, *ini, *files, program}};
  window::Orbelind orbelind{toolkit, module, text};

  Poste() { prepare(); }
  // A desk whose settings are those kept with `settingsOf`, as a later run finds them.
  explicit Poste(const TempDir& settingsOf) : store(makeTestSettingsStore(settingsOf)) {
    prepare();
  }

  void prepare() {
    std::filesystem::create_directories(dir / "tmp");
    put(startup::keys::orbelinde::kSection, startup::keys::orbelinde::kVersion, "1.0.4");
  }

  void put(std::string_view section, std::string_view key, std::string_view value) {
    store->put(startup::keys::kApplication, section, key, value);
  }
  [[nodiscard]] std::string orbelinde(std::string_view key) const {
    return store->get(startup::keys::kApplication, startup::keys::orbelinde::kSection, key, "");
  }
  // What the section ORBELINDE holds of the favourites, entries beyond the count included.
  [[nodiscard]] std::vector<std::string> storedValues() const {
    std::vector<std::string> values{orbelinde(startup::keys::orbelinde::kNb)};
    for (int i = 1; i <= 8; ++i)
      values.push_back(orbelinde(startup::keys::numbered(startup::keys::orbelinde::kCode, i)));
    return values;
  }

  // The catalogue of this desk, rows in stored order; BASE\CHEMIN names its folder.
  [[nodiscard]] std::string catalogue(const Rows& rows) {
    const std::string folder = dir / "base";
    std::filesystem::create_directories(folder);
    const std::string path = (std::filesystem::path(folder) / "quilvane.dat").string();
    jet::CatalogueWriter writer(path, {.replaceExisting = true});
    for (const CatalogueRow& r : rows)
      writer.add(r);
    writer.finish();
    put(startup::keys::base::kSection, startup::keys::base::kChemin, folder);
    return path;
  }

  void favourites(const std::vector<std::string>& titles) {
    namespace keys = startup::keys::orbelinde;
    put(keys::kSection, keys::kNb, std::to_string(titles.size()));
    for (std::size_t i = 0; i < titles.size(); ++i) {
      put(keys::kSection, startup::keys::numbered(keys::kCode, static_cast<int>(i + 1)), titles[i]);
    }
  }

  // Main at the dispatch boundary, as the program runs it; then the window settles.
  void start() {
    toolkit.deliver([this] { module.Main(toolkit, orbelind); });
    ASSERT_FALSE(toolkit.exitStatus());
    ASSERT_TRUE(robot->waitUntilActive(kWindow));
  }

  [[nodiscard]] std::string selection() const {
    return (dir.path() / "tmp" / "select.tmp").string();
  }
  [[nodiscard]] bool shown(std::string_view control) const {
    return robot->shown(kWindow, control);
  }

  // What the user does, with the mouse.
  void doubleClickFavourite(int row) const {
    robot->doubleClickItem(kWindow, window::controls::kListedescodes, row);
  }
  void selectPage(int page) const { robot->selectPage(kWindow, window::controls::kSSTab1, page); }
  void click(std::string_view control) const { robot->click(kWindow, control); }
  void doubleClickNode(std::string_view title) const {
    robot->doubleClickNode(kWindow, window::controls::kListeparam, title);
  }
};

}  // namespace orbelind::testing
