#include "catalogue/ouvrirbase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue_error.h"
#include "startup/settings_keys.h"
#include "tests/support/fake_program_facts.h"
#include "tests/support/native_path.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_settings.h"

namespace orbelind::catalogue {
namespace {

using orbelind::testing::FakeProgramFacts;
using orbelind::testing::TempDir;
namespace keys = startup::keys;

// Never asked for: ouvrirbase must not make the window unless a favourite is to be added.
class UntouchedList final : public platform::ui::ListBox {
 public:
  [[nodiscard]] bool visible() const override { return true; }
  void setVisible(bool /*visible*/) override {}
  void addItem(std::string_view text) override { items.emplace_back(text); }
  void clear() override { items.clear(); }
  [[nodiscard]] std::int32_t count() const override {
    return static_cast<std::int32_t>(items.size());
  }
  [[nodiscard]] std::string item(std::int32_t index) const override {
    return items.at(static_cast<std::size_t>(index));
  }
  [[nodiscard]] std::int32_t currentIndex() const override { return -1; }
  [[nodiscard]] std::int32_t findExact(std::string_view /*text*/) const override { return -1; }
  std::vector<std::string> items;
};

class OuvrirbaseTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<platform::SettingsStore> settings = orbelind::testing::makeTestSettingsStore(dir);
  FakeProgramFacts program{dir / "programme"};
  UntouchedList list;
  int listAsked = 0;

  void put(std::string_view section, std::string_view key, std::string_view value) {
    settings->put(keys::kApplication, section, key, value);
  }
  void favourites(std::optional<std::string> nb, const std::vector<std::string>& codes) {
    if (nb) put(keys::orbelinde::kSection, keys::orbelinde::kNb, *nb);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      put(keys::orbelinde::kSection,
          keys::numbered(keys::orbelinde::kCode, static_cast<int>(i + 1)), codes[i]);
    }
  }
  std::unique_ptr<Basecodes> open() {
    return ouvrirbase(*settings, program, [this]() -> platform::ui::ListBox& {
      ++listAsked;
      return list;
    });
  }
  // A Jet database written by a real engine, with no table generelien; empty when absent.
  std::string databaseWithoutGenerelien() {
    const std::string reference = orbelind::testing::referenceJetDir();
    if (reference.empty()) return {};
    const std::filesystem::path folder = dir.path() / "base";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::filesystem::path(reference) / "testV1997.mdb",
                               folder / "quilvane.dat");
    put(keys::base::kSection, keys::base::kChemin, folder.string());
    return folder.string();
  }
};

TEST_F(OuvrirbaseTest, CatalogueFolderComesFromTheSettings) {
  using orbelind::testing::native;
  EXPECT_EQ(cheminbase(*settings, program), dir / "programme" + native("/quilvane.dat"));
  put(keys::base::kSection, keys::base::kChemin, "");
  EXPECT_EQ(cheminbase(*settings, program), "quilvane.dat");
  put(keys::base::kSection, keys::base::kChemin, native("/srv/quilvane/"));
  EXPECT_EQ(cheminbase(*settings, program), native("/srv/quilvane/quilvane.dat"));
  put(keys::base::kSection, keys::base::kChemin, native("/srv/quilvane"));
  EXPECT_EQ(cheminbase(*settings, program), native("/srv/quilvane/quilvane.dat"));
}

TEST(NombrefavorisTest, ReadsA16BitNumberOrNothing) {
  struct Case {
    const char* text = nullptr;
    std::optional<std::int16_t> expected;
  };
  const Case cases[] = {
      {"0", 0},
      {"3", 3},
      {" 3 ", 3},
      {"+3", 3},
      {"-1", -1},
      {"32767", 32767},
      {"-32768", -32768},
      {"2.5", 2},
      {"3.5", 4},
      {"40000", std::nullopt},
      {"32768", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"3 codes", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nombrefavoris(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST_F(OuvrirbaseTest, StoredFavouritesInOrderWithoutEmptyEntries) {
  // CODE4 is left from a longer list stored earlier: only the first NB count.
  favourites("3", {"Code promo été", "", "CODES BARRES", "code ancien"});
  EXPECT_EQ(favorisenregistres(*settings),
            (std::vector<std::string>{"Code promo été", "CODES BARRES"}));
}

TEST_F(OuvrirbaseTest, NbThatIsNoUsableCountMeansNoFavourites) {
  for (const std::optional<std::string>& nb :
       {std::optional<std::string>(), std::optional<std::string>("abc"),
        std::optional<std::string>("-1"), std::optional<std::string>("40000"),
        std::optional<std::string>("")}) {
    TempDir fresh;
    auto store = orbelind::testing::makeTestSettingsStore(fresh);
    if (nb) store->put(keys::kApplication, keys::orbelinde::kSection, keys::orbelinde::kNb, *nb);
    store->put(keys::kApplication, keys::orbelinde::kSection, "CODE1", "Code promo");
    EXPECT_TRUE(favorisenregistres(*store).empty()) << (nb ? *nb : "NB missing");
  }
}

TEST_F(OuvrirbaseTest, MissingCatalogueEndsTheProgramBeforeTheWindow) {
  favourites("1", {"Code promo"});
  try {
    (void)open();
    FAIL() << "the program went on without its catalogue";
  } catch (const platform::ui::ProgramEnd& end) {
    EXPECT_EQ(end.status(), kExitCatalogueUnavailable);
  }
  EXPECT_EQ(listAsked, 0);
}

TEST_F(OuvrirbaseTest, FileThatIsNoDatabaseEndsTheProgram) {
  std::filesystem::create_directories(dir.path() / "base");
  orbelind::testing::writeFile(dir / "base/quilvane.dat", std::string(4096, 'x'));
  put(keys::base::kSection, keys::base::kChemin, dir / "base");
  try {
    (void)open();
    FAIL() << "the program went on with a damaged catalogue";
  } catch (const platform::ui::ProgramEnd& end) {
    EXPECT_EQ(end.status(), kExitCatalogueUnavailable);
  }
}

TEST_F(OuvrirbaseTest, CatalogueWithoutGenerelienOpensAndTheCursorSaysWhy) {
  const std::string folder = databaseWithoutGenerelien();
  if (folder.empty()) GTEST_SKIP() << "no reference Jet files in ../shared/jet on this machine";
  favourites("2", {"Code promo", "CODES BARRES"});
  const std::filesystem::path file = std::filesystem::path(folder) / "quilvane.dat";
  const std::string bytesBefore = orbelind::testing::readFile(file.string());
  std::unique_ptr<Basecodes> basecodes = open();
  ASSERT_NE(basecodes, nullptr);
  EXPECT_EQ(list.items, (std::vector<std::string>{"Code promo", "CODES BARRES"}));
  std::string why;
  try {
    (void)basecodes->tableliens();
  } catch (const CatalogueError& error) {
    why = error.what();
  }
  EXPECT_NE(why.find("generelien"), std::string::npos) << why;
  // Read only: nothing beside the catalogue (no lock file), and the file untouched.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"quilvane.dat"}));
  EXPECT_EQ(orbelind::testing::readFile(file.string()), bytesBefore);
  basecodes->fermer();
  EXPECT_THROW((void)basecodes->database(), CatalogueError);
}

TEST_F(OuvrirbaseTest, NoFavouritesLeavesTheWindowUnmade) {
  if (databaseWithoutGenerelien().empty()) {
    GTEST_SKIP() << "no reference Jet files in ../shared/jet on this machine";
  }
  favourites("2", {"", ""});
  EXPECT_NE(open(), nullptr);
  EXPECT_EQ(listAsked, 0);
}

}  // namespace
}  // namespace orbelind::catalogue
