#include "catalogue/ouvrirbase.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <future>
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
      // More than a list holds, as an earlier version stored: the first ones.
      {"40000", 32767},
      {"32768", 32767},
      {"-32769", std::nullopt},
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
        std::optional<std::string>("-1"), std::optional<std::string>("-40000"),
        std::optional<std::string>("")}) {
    TempDir fresh;
    auto store = orbelind::testing::makeTestSettingsStore(fresh);
    if (nb) store->put(keys::kApplication, keys::orbelinde::kSection, keys::orbelinde::kNb, *nb);
    store->put(keys::kApplication, keys::orbelinde::kSection, "CODE1", "Code promo");
    EXPECT_TRUE(favorisenregistres(*store).empty()) << (nb ? *nb : "NB missing");
  }
}

// An earlier version stored lists of any length; the next run read them as none at all.
TEST_F(OuvrirbaseTest, NbAboveTheMostAListHoldsGivesItsFirstEntries) {
  put(keys::orbelinde::kSection, keys::orbelinde::kNb, "40000");
  for (const int i : {1, 2, 32767, 32768, 40000})
    put(keys::orbelinde::kSection, keys::numbered(keys::orbelinde::kCode, i),
        "Code " + std::to_string(i));
  const std::vector<std::string> titles = favorisenregistres(*settings);
  EXPECT_EQ(titles, (std::vector<std::string>{"Code 1", "Code 2", "Code 32767"}));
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

// Something in the catalogue's place that is no file on a disk, and what frees an open that
// would wait on it for good.
class NotAFile {
 public:
  virtual ~NotAFile() = default;
  // The folder whose quilvane.dat it is.
  [[nodiscard]] virtual std::string folder() const = 0;
  virtual void release() {}
};

class FolderInstead final : public NotAFile {
 public:
  explicit FolderInstead(const TempDir& dir) : folder_(dir / "dossier") {
    std::filesystem::create_directories(std::filesystem::path(folder_) / "quilvane.dat");
  }
  [[nodiscard]] std::string folder() const override { return folder_; }

 private:
  std::string folder_;
};

#ifdef _WIN32
// A named pipe whose name ends in quilvane.dat, waiting for its first reader.
class PipeInstead final : public NotAFile {
 public:
  PipeInstead()
      : folder_("\\\\.\\pipe\\orbelind-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount64())),
        pipe_(CreateNamedPipeW(std::filesystem::path(folder_ + "\\quilvane.dat").wstring().c_str(),
                               PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                               nullptr)) {
    EXPECT_NE(pipe_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  ~PipeInstead() override { release(); }
  PipeInstead(const PipeInstead&) = delete;
  PipeInstead& operator=(const PipeInstead&) = delete;
  [[nodiscard]] std::string folder() const override { return folder_; }
  void release() override {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

 private:
  std::string folder_;
  HANDLE pipe_;
};
#else
// A named pipe with no writer: opening it to read waits for one.
class PipeInstead final : public NotAFile {
 public:
  explicit PipeInstead(const TempDir& dir) : folder_(dir / "tube") {
    std::filesystem::create_directories(folder_);
    EXPECT_EQ(::mkfifo((folder_ + "/quilvane.dat").c_str(), 0600), 0);
  }
  ~PipeInstead() override { release(); }
  PipeInstead(const PipeInstead&) = delete;
  PipeInstead& operator=(const PipeInstead&) = delete;
  [[nodiscard]] std::string folder() const override { return folder_; }
  // A writer that comes and goes: the open goes on, and its reads find the end.
  void release() override {
    const int writer = ::open((folder_ + "/quilvane.dat").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }

 private:
  std::string folder_;
};
#endif

// As a catalogue that cannot be opened: the program ends at once, before the window.
TEST_F(OuvrirbaseTest, CatalogueThatIsNoFileEndsTheProgramWithoutWaiting) {
  favourites("1", {"Code promo"});
  std::vector<std::unique_ptr<NotAFile>> cases;
  cases.push_back(std::make_unique<FolderInstead>(dir));
#ifdef _WIN32
  cases.push_back(std::make_unique<PipeInstead>());
#else
  cases.push_back(std::make_unique<PipeInstead>(dir));
#endif
  for (const auto& notAFile : cases) {
    SCOPED_TRACE(notAFile->folder());
    put(keys::base::kSection, keys::base::kChemin, notAFile->folder());
    std::future<void> opened = std::async(std::launch::async, [this] { (void)open(); });
    if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      notAFile->release();
      opened.wait();
      ADD_FAILURE() << "the open waited on something that is no file";
    }
    try {
      opened.get();
      ADD_FAILURE() << "the program went on without its catalogue";
    } catch (const platform::ui::ProgramEnd& end) {
      EXPECT_EQ(end.status(), kExitCatalogueUnavailable);
    }
    EXPECT_EQ(listAsked, 0);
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
