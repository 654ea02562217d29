#pragma once

#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/jet/writer.h"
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

// The file store, except that a put of `failingKey` fails as a full disk would.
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
  std::string failingKey;

 private:
  platform::SettingsStore& real_;
};

struct Poste {
  TempDir dir;
  std::unique_ptr<platform::SettingsStore> store =
      platform::makeFileSettingsStore(dir.path() / "config");
  FlakySettings settings{*store};
  std::unique_ptr<platform::IniFile> ini = platform::makeIniFile();
  std::unique_ptr<platform::FileSystem> files = platform::makeFileSystem();
  FakeProgramFacts program{dir / "programme", dir / "tmp" + "/"};
  platform::Text text;
  platform::qt::QtToolkit toolkit{text, std::string(window::kCaption)};
  startup::Module1 module{{settings, *ini, *files, program}};
  window::Orbelind orbelind{toolkit, module, text};

  Poste() {
    std::filesystem::create_directories(dir / "tmp");
    put(startup::keys::orbelinde::kSection, startup::keys::orbelinde::kVersion, "1.0.4");
  }

  void put(std::string_view section, std::string_view key, std::string_view value) {
    store->put(startup::keys::kApplication, section, key, value);
  }
  [[nodiscard]] std::string orbelinde(std::string_view key) const {
    return store->get(startup::keys::kApplication, startup::keys::orbelinde::kSection, key, "");
  }
  [[nodiscard]] std::string settingsFile() const {
    return readFile(dir / "config/QUILVANE/settings.ini");
  }

  // The catalogue of this desk, rows in stored order; BASE\CHEMIN names its folder.
  [[nodiscard]] std::string catalogue(const Rows& rows) {
    const std::string folder = dir / "base";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/quilvane.dat";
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
    QVERIFY(!toolkit.exitStatus());
    QVERIFY(QTest::qWaitForWindowActive(Sandbox::window()));
    QCoreApplication::processEvents();
  }

  [[nodiscard]] std::string selection() const { return dir / "tmp/select.tmp"; }

  // What the user does, through the widgets.
  static void doubleClickFavourite(int row) {
    auto* view = Sandbox::control<QListView>(window::controls::kListedescodes);
    QVERIFY(view != nullptr);
    const QModelIndex item = view->model()->index(row, 0);
    QVERIFY(item.isValid());
    doubleClick(view->viewport(), view->visualRect(item).center());
  }
  static void selectPage(int page) {
    auto* tabs = Sandbox::control<QTabBar>("SSTab1.tabs");
    QVERIFY(tabs != nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
    QCoreApplication::processEvents();
  }
  static void click(std::string_view control) {
    auto* widget = Sandbox::control<QWidget>(control);
    QVERIFY(widget != nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
  }
  // The node of the tree titled `title`.
  static void doubleClickNode(const QString& title) {
    auto* tree = Sandbox::control<QTreeWidget>(window::controls::kListeparam);
    QVERIFY(tree != nullptr);
    const QList<QTreeWidgetItem*> found = tree->findItems(title, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    tree->scrollToItem(found[0]);
    doubleClick(tree->viewport(), tree->visualItemRect(found[0]).center());
  }
};

}  // namespace orbelind::testing
