#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/error.h"
#include "tests/support/temp_dir.h"

namespace orbelind::platform {
namespace {

namespace fs = std::filesystem;
using orbelind::testing::readFile;
using orbelind::testing::TempDir;
using orbelind::testing::writeFile;

constexpr const char* kApp = "QUILVANE";

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  [[nodiscard]] fs::path folder() const { return dir_.path() / kApp; }
  [[nodiscard]] std::string file() const { return (folder() / "settings.ini").string(); }

  void writeSettings(std::string_view bytes) const {
    fs::create_directories(folder());
    writeFile(file(), bytes);
  }

  // A store of its own for every read, so nothing can come from memory.
  [[nodiscard]] std::string get(std::string_view section, std::string_view key,
                                std::string_view fallback = "<fallback>") const {
    return makeFileSettingsStore(dir_.path())->get(kApp, section, key, fallback);
  }
  void put(std::string_view section, std::string_view key, std::string_view value) const {
    makeFileSettingsStore(dir_.path())->put(kApp, section, key, value);
  }

  // Runs `put` in a child process, with `limits` applied there first; true when the put threw
  // platform::Error naming the settings file.
  bool putFailsInChild(const std::function<void()>& limits, std::string_view value) const {
    const pid_t child = ::fork();
    if (child == 0) {
      limits();
      int code = 2;
      try {
        put("ORBELINDE", "CODE1", value);
      } catch (const Error& e) {
        code = std::string(e.what()).find(file()) != std::string::npos ? 0 : 3;
      } catch (...) {
        code = 4;
      }
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  TempDir dir_;
};

// --- values ---------------------------------------------------------------------------------

TEST_F(SettingsStoreTest, ValuesAreWrittenPlainUnlessAwkward) {
  struct Case {
    std::string value;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"outils\\", "K=outils\\"},
      {"Sélection d'un code", "K=Sélection d'un code"},
      {"", "K="},
      {"a \"b\"", "K=a \"b\""},
      {" x", "K=\" x\""},
      {"x\t", "K=\"x\\t\""},
      {"\"q\"", "K=\"\\\"q\\\"\""},
      {"a\\b\nc", "K=\"a\\\\b\\nc\""},
      {"\r", "K=\"\\r\""},
      {"\x01\x7f", "K=\"\\x01\\x7F\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    put("S", "K", c.value);
    EXPECT_EQ(readFile(file()), "[S]\n" + c.line + "\n");
  }
}

TEST_F(SettingsStoreTest, ReadsFilesWrittenByOthers) {
  struct Case {
    const char* what;
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> expected;  // nothing: the fallback
  };
  const std::vector<Case> cases = {
      {"blanks around names and value", "  [ BASE ]  \n  APPLICATION  =  C:\\Q\\  \n", "BASE",
       "APPLICATION", "C:\\Q\\"},
      {"CR LF line ends", "[BASE]\r\nCHEMIN=C:\\Q\r\nX=1\r\n", "BASE", "CHEMIN", "C:\\Q"},
      {"last line without a line end", "[BASE]\nCHEMIN=end", "BASE", "CHEMIN", "end"},
      {"empty value is empty text", "[ORBELINDE]\nVERSION=\n", "ORBELINDE", "VERSION", ""},
      {"quoted empty text", "[S]\nK=\"\"\n", "S", "K", ""},
      {"quoted keeps blanks", "[S]\nK= \"  x  \" \n", "S", "K", "  x  "},
      {"escapes", "[S]\nK=\"\\x41\\x62\\t\\\\\"\n", "S", "K", "Ab\t\\"},
      {"first of two keys", "[S]\nK=first\nk=second\n", "S", "K", "first"},
      {"key in a later block of its section", "[S]\nA=1\n[T]\nK=t\n[s]\nK=later\n", "S", "K",
       "later"},
      {"same key in another section", "[T]\nK=t\n", "S", "K", std::nullopt},
      {"key before any section", "K=v\n[S]\n", "S", "K", std::nullopt},
      {"line without equals sign", "[S]\nK\n", "S", "K", std::nullopt},
      {"commented out", "[S]\n;K=v\n#K=v\n", "S", "K", std::nullopt},
      {"unterminated quote", "[S]\nK=\"abc\n", "S", "K", std::nullopt},
      {"unknown escape", "[S]\nK=\"a\\qb\"\n", "S", "K", std::nullopt},
      {"short hex escape", "[S]\nK=\"\\x4\"\n", "S", "K", std::nullopt},
      {"text after closing quote", "[S]\nK=\"a\" b\n", "S", "K", std::nullopt},
      {"damaged first key hides a later one", "[S]\nK=\"a\nK=b\n", "S", "K", std::nullopt},
      {"invalid UTF-8 comes back as bytes", "[S]\nK=\xe9t\xe9\n", "S", "K", "\xe9t\xe9"},
      {"NUL bytes in the file", std::string("[S]\nJ=\0\nK=v\n", 12), "S", "K", "v"},
      {"section header with text after it", "[S] x\nK=v\n", "S", "K", std::nullopt},
      {"byte-order mark before the first section", "\xEF\xBB\xBF[BASE]\r\nCHEMIN=C:\\Q\r\n", "BASE",
       "CHEMIN", "C:\\Q"},
      {"byte-order mark later on is part of the line", "[S]\n\xEF\xBB\xBF[T]\nK=v\n", "T", "K",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeSettings(c.file);
    EXPECT_EQ(get(c.section, c.key), c.expected.value_or("<fallback>"));
  }
}

// --- names and placement --------------------------------------------------------------------

TEST_F(SettingsStoreTest, NamesKeepTheirFirstSpelling) {
  put("Tools", "Commande7", "orbelind.exe");
  put("TOOLS", "COMMANDE7", "autre.exe");
  put("TOOLS", "NOMBRE", "7");
  EXPECT_EQ(readFile(file()), "[Tools]\nCommande7=autre.exe\nNOMBRE=7\n");
}

TEST_F(SettingsStoreTest, AReadOfAMissingFileCreatesNothing) {
  EXPECT_EQ(get("ORBELINDE", "NB", "0"), "0");
  EXPECT_FALSE(fs::exists(folder())) << "a read creates nothing";
}

// One store, as a run keeps it: what it read stays in memory only while the file is the same.
TEST_F(SettingsStoreTest, OneStoreSeesEveryChangeOfTheFile) {
  const auto store = makeFileSettingsStore(dir_.path());
  auto read = [&store](std::string_view key) {
    return store->get(kApp, "ORBELINDE", key, "<fallback>");
  };
  writeSettings("[ORBELINDE]\nNB=1\nCODE1=Code A\n");
  EXPECT_EQ(read("CODE1"), "Code A");

  // Another writer's file renamed into place.
  const fs::path other = folder() / "written-by-the-host";
  writeFile(other.string(), "[ORBELINDE]\nNB=1\nCODE1=Code B\n");
  fs::rename(other, file());
  EXPECT_EQ(read("CODE1"), "Code B");

  // Rewritten in place with as many bytes; only the times tell.
  writeFile(file(), "[ORBELINDE]\nNB=1\nCODE1=Code C\n");
  fs::last_write_time(file(), fs::last_write_time(file()) + std::chrono::seconds(5));
  EXPECT_EQ(read("CODE1"), "Code C");

  // Its own puts.
  store->put(kApp, "ORBELINDE", "CODE1", "Code D");
  EXPECT_EQ(read("CODE1"), "Code D");
  EXPECT_EQ(read("NB"), "1");

  fs::remove(file());
  EXPECT_EQ(read("CODE1"), "<fallback>");
  writeSettings("[ORBELINDE]\nCODE1=Code E\n");
  EXPECT_EQ(read("CODE1"), "Code E");
  EXPECT_EQ(read("NB"), "<fallback>");
}

// Many values at once leave the file as a put of each in turn would, in one rewrite.
TEST_F(SettingsStoreTest, PutAllWritesWhatPutsInTurnWould) {
  const std::vector<std::string> files = {
      "",
      "; comment\r\n[ORBELINDE]\r\nNB=2\r\nCODE1=Old\r\n[BASE]\r\nCHEMIN=x\r\n"
      "[orbelinde]\r\ncode2=Kept\r\ncode9=Late\r\n",
      "[BASE]\nCHEMIN=x",
      "[ORBELINDE]\nCode1 = \"  padded \"\nCODE1=duplicate\n\n[OTHER]\nK=v\n",
  };
  const std::vector<std::pair<std::string, std::string>> values = {
      {"CODE1", "Code A"}, {"CODE2", "Kept"},  {"CODE3", " blank"}, {"code3", "again"},
      {"CODE9", "Code Z"}, {"CODE10", "x\ny"}, {"NB", "4"}};
  for (const std::string& before : files) {
    writeSettings(before);
    for (const auto& [key, value] : values)
      put("ORBELINDE", key, value);
    const std::string oneByOne = readFile(file());
    writeSettings(before);
    makeFileSettingsStore(dir_.path())->putAll(kApp, "ORBELINDE", values);
    EXPECT_EQ(readFile(file()), oneByOne) << before;
  }
}

TEST_F(SettingsStoreTest, PutAllWithABadKeyStoresNothing) {
  writeSettings("[ORBELINDE]\nNB=1\n");
  EXPECT_THROW(makeFileSettingsStore(dir_.path())
                   ->putAll(kApp, "ORBELINDE", {{"CODE1", "Code A"}, {"BAD=KEY", "x"}}),
               Error);
  EXPECT_EQ(readFile(file()), "[ORBELINDE]\nNB=1\n");
}

TEST_F(SettingsStoreTest, PutCreatesTheFoldersItNeeds) {
  const fs::path deep = dir_.path() / "not" / "yet";
  makeFileSettingsStore(deep)->put(kApp, "BASE", "CHEMIN", "x");
  EXPECT_EQ(readFile((deep / kApp / "settings.ini").string()), "[BASE]\nCHEMIN=x\n");
}

TEST_F(SettingsStoreTest, PutChangesOnlyItsLineAndKeepsEveryOtherByte) {
  const std::string before =
      "; written by the host\r\n"
      "orphan=before any section\n"
      "\n"
      "[BASE]\r\n"
      "APPLICATION = C:\\Quilvane\\   \r\n"
      "  # indented comment\n"
      "garbage line without equals\n"
      "[broken header\n"
      "=no name\n"
      "\xff\xfe bytes\n"
      "\n"
      "; about TOOLS\n"
      "[TOOLS]\n"
      "COMMANDE1=host.exe\n"
      "\n"
      "[BASE]\n"
      "APPLICATION=second block, never read\n"
      "trailing line without a line end";
  writeSettings(before);
  put("base", "application", "D:\\Q\\");
  put("BASE", "CHEMIN", "D:\\data");
  put("TOOLS", "NOMBRE", "1");
  put("ORBELINDE", "NB", "0");
  const std::string after =
      "; written by the host\r\n"
      "orphan=before any section\n"
      "\n"
      "[BASE]\r\n"
      "APPLICATION =D:\\Q\\\r\n"
      "CHEMIN=D:\\data\r\n"
      "  # indented comment\n"
      "garbage line without equals\n"
      "[broken header\n"
      "=no name\n"
      "\xff\xfe bytes\n"
      "\n"
      "; about TOOLS\n"
      "[TOOLS]\n"
      "COMMANDE1=host.exe\n"
      "NOMBRE=1\n"
      "\n"
      "[BASE]\n"
      "APPLICATION=second block, never read\n"
      "trailing line without a line end\r\n"
      "\r\n"
      "[ORBELINDE]\r\n"
      "NB=0\r\n";
  EXPECT_EQ(readFile(file()), after);
  EXPECT_EQ(get("BASE", "APPLICATION"), "D:\\Q\\");
}

// The mark stays in front; the section behind it is the one changed, not made again.
TEST_F(SettingsStoreTest, PutKeepsAByteOrderMarkAndFindsTheSectionAfterIt) {
  writeSettings("\xEF\xBB\xBF[BASE]\nCHEMIN=C:\\Q\n[TOOLS]\nNOMBRE=1\n");
  put("BASE", "CHEMIN", "D:\\Q");
  put("BASE", "APPLICATION", "D:\\");
  EXPECT_EQ(readFile(file()),
            "\xEF\xBB\xBF[BASE]\nCHEMIN=D:\\Q\nAPPLICATION=D:\\\n[TOOLS]\nNOMBRE=1\n");
  writeSettings("\xEF\xBB\xBF");
  put("BASE", "CHEMIN", "E:\\Q");
  EXPECT_EQ(readFile(file()), "\xEF\xBB\xBF[BASE]\nCHEMIN=E:\\Q\n");
  EXPECT_EQ(get("BASE", "CHEMIN"), "E:\\Q");
}

TEST_F(SettingsStoreTest, DuplicateKeyFirstWinsAndIsTheOneChanged) {
  writeSettings("[S]\nK=one\nK=two\n");
  put("S", "k", "three");
  EXPECT_EQ(readFile(file()), "[S]\nK=three\nK=two\n");
  EXPECT_EQ(get("S", "K"), "three");
}

TEST_F(SettingsStoreTest, PutOfTheStoredValueLeavesTheFileAlone) {
  writeSettings("[S]\nK = same\n");
  put("S", "K", "same");
  EXPECT_EQ(readFile(file()), "[S]\nK = same\n");
}

// A link, relative or absolute, through another link or to a file not there yet: its final
// target is replaced (its temporary file beside it), and every link stays.
TEST_F(SettingsStoreTest, PutThroughLinksReplacesTheirTarget) {
  struct Case {
    std::string name;
    std::function<fs::path()> link;  // makes the links, gives the file they lead to
  };
  const fs::path elsewhere = dir_.path() / "elsewhere";
  const std::vector<Case> cases = {
      {"relative",
       [&] {
         fs::create_symlink("../elsewhere/real.ini", file());
         return elsewhere / "real.ini";
       }},
      {"through a second link",
       [&] {
         fs::create_symlink(elsewhere / "hop.ini", file());
         fs::create_symlink("real.ini", elsewhere / "hop.ini");
         return elsewhere / "real.ini";
       }},
      {"to a file not there yet",
       [&] {
         fs::create_symlink(elsewhere / "new.ini", file());
         return elsewhere / "new.ini";
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder());
    fs::remove_all(elsewhere);
    fs::create_directories(folder());
    fs::create_directories(elsewhere);
    const fs::path real = c.link();
    if (c.name != "to a file not there yet") writeFile(real.string(), "[S]\nK=old\n");
    put("S", "K", "new");
    EXPECT_TRUE(fs::is_symlink(file())) << c.name;
    EXPECT_EQ(readFile(real.string()), "[S]\nK=new\n") << c.name;
    EXPECT_EQ(get("S", "K"), "new") << c.name;
    for (const auto& entry : fs::directory_iterator(elsewhere)) {
      EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << c.name;
    }
  }
}

TEST_F(SettingsStoreTest, PutKeepsTheFilesPermissionsAndLinks) {
  writeSettings("[S]\nK=old\n");
  ::chmod(file().c_str(), 0640);
  const fs::path real = dir_.path() / "kept-elsewhere.ini";
  fs::rename(file(), real);
  fs::create_symlink(real, file());
  put("S", "K", "new");
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(readFile(real.string()), "[S]\nK=new\n");
  EXPECT_EQ(fs::status(real).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// --- two writers ----------------------------------------------------------------------------

TEST_F(SettingsStoreTest, ProcessesPuttingAtOnceLoseNoValue) {
  constexpr int kProcesses = 3;
  constexpr int kKeys = 60;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      char go = 0;
      // Every child waits here until the parent lets them all go at once.
      if (::read(start[0], &go, 1) < 0) ::_exit(5);
      int code = 0;
      try {
        for (int k = 0; k < kKeys; ++k) {
          const std::string name = "P" + std::to_string(p) + "K" + std::to_string(k);
          put(k % 2 == 0 ? "EVEN" : "ODD", name, "value " + name);
        }
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string name = "P" + std::to_string(p) + "K" + std::to_string(k);
      EXPECT_EQ(get(k % 2 == 0 ? "EVEN" : "ODD", name), "value " + name);
    }
  }
  EXPECT_EQ(namesIn(folder()), (std::set<std::string>{"settings.ini", "settings.ini.lock"}));
}

// --- puts that cannot be done ---------------------------------------------------------------

TEST_F(SettingsStoreTest, PutUnderARegularFileFailsNamingThePath) {
  writeFile(dir_ / "plain-file", "not a folder");
  const auto store = makeFileSettingsStore(dir_.path() / "plain-file");
  try {
    store->put(kApp, "BASE", "CHEMIN", "x");
    FAIL() << "the put should have failed";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("plain-file/QUILVANE/settings.ini"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(store->get(kApp, "BASE", "CHEMIN", "fallback"), "fallback");
  EXPECT_EQ(readFile(dir_ / "plain-file"), "not a folder");
}

TEST_F(SettingsStoreTest, PutWhereTheFileIsAFolderFails) {
  fs::create_directories(folder() / "settings.ini");
  EXPECT_THROW(put("BASE", "CHEMIN", "x"), Error);
  EXPECT_EQ(get("BASE", "CHEMIN"), "<fallback>");
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(SettingsStoreTest, PutThatCannotLockLeavesTheFileAsItWas) {
  const std::string before = "[BASE]\nCHEMIN=old\n";
  writeSettings(before);
  fs::create_directory(folder() / "settings.ini.lock");
  EXPECT_THROW(put("BASE", "CHEMIN", "new"), Error);
  EXPECT_EQ(readFile(file()), before);
}

TEST_F(SettingsStoreTest, PutOnAFullDiskLeavesTheFileAsItWas) {
  const std::string before = "[ORBELINDE]\nNB=1\nCODE1=Code article\n";
  writeSettings(before);
  // A file size limit fails the write the way a full disk does, even for root.
  const auto smallFileLimit = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  EXPECT_TRUE(putFailsInChild(smallFileLimit, std::string(4000, 'x')));
  EXPECT_EQ(readFile(file()), before);
  EXPECT_EQ(namesIn(folder()), (std::set<std::string>{"settings.ini", "settings.ini.lock"}))
      << "no temporary file left behind";
}

// A writer killed while it writes (here by the file size limit's signal) leaves its temporary
// file; the next put removes it, and leaves alone the one of a writer that still runs.
TEST_F(SettingsStoreTest, PutRemovesWhatAKilledWriterLeft) {
  const std::string before = "[ORBELINDE]\nNB=1\nCODE1=Code article\n";
  writeSettings(before);
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    put("ORBELINDE", "CODE1", std::string(4000, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed";
  EXPECT_EQ(readFile(file()), before);
  EXPECT_EQ(namesIn(folder()).size(), 3U) << "the killed writer left its temporary file";
  // Process 1 runs as long as the system does.
  const std::string running = file() + ".partial-1-abcdef";
  writeFile(running, "still being written");

  put("ORBELINDE", "CODE1", "Code neuf");
  EXPECT_EQ(get("ORBELINDE", "CODE1"), "Code neuf");
  EXPECT_EQ(namesIn(folder()), (std::set<std::string>{"settings.ini", "settings.ini.lock",
                                                      "settings.ini.partial-1-abcdef"}));
}

TEST_F(SettingsStoreTest, PutIntoAReadOnlyFolderLeavesTheFileAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string before = "[BASE]\nCHEMIN=old\n";
  writeSettings(before);
  ::chmod(folder().c_str(), 0500);
  EXPECT_THROW(put("BASE", "CHEMIN", "new"), Error);
  ::chmod(folder().c_str(), 0700);
  EXPECT_EQ(readFile(file()), before);
}

TEST_F(SettingsStoreTest, OversizedFileIsNeitherReadNorReplaced) {
  const std::string before = "[S]\nK=v\n" + std::string((std::size_t{8} << 20) + 1, ';');
  writeSettings(before);
  EXPECT_EQ(get("S", "K"), "<fallback>");
  EXPECT_THROW(put("S", "K", "w"), Error);
  EXPECT_EQ(readFile(file()), before);
}

TEST_F(SettingsStoreTest, NamesThatCannotBeWrittenAreRefused) {
  const std::string before = "[S]\nK=v\n";
  writeSettings(before);
  struct Case {
    std::string application, section, key;
  };
  const std::vector<Case> cases = {
      {kApp, "", "K"},   {kApp, "S\n[T]", "K"}, {kApp, " S", "K"},
      {kApp, "S", ""},   {kApp, "S", "A=B"},    {kApp, "S", "[K]"},
      {kApp, "S", ";K"}, {kApp, "S", "K\r"},    {"../elsewhere", "S", "K"},
      {"", "S", "K"},
  };
  const auto store = makeFileSettingsStore(dir_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.application + "|" + c.section + "|" + c.key);
    EXPECT_THROW(store->put(c.application, c.section, c.key, "x"), Error);
  }
  EXPECT_EQ(readFile(file()), before);
  EXPECT_EQ(namesIn(dir_.path()), (std::set<std::string>{kApp}));
}

// --- where the user's store lives -----------------------------------------------------------

class EnvironmentVariable {
 public:
  explicit EnvironmentVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~EnvironmentVariable() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
  void set(const std::string& value) const { ::setenv(name_, value.c_str(), 1); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST_F(SettingsStoreTest, UserStoreFollowsXdgConfigHomeThenHome) {
  const EnvironmentVariable xdg("XDG_CONFIG_HOME");
  const EnvironmentVariable home("HOME");
  home.set((dir_.path() / "home").string());

  struct Case {
    std::string xdgValue;
    fs::path expectedFile;
  };
  const std::vector<Case> cases = {
      {(dir_.path() / "xdg").string(), dir_.path() / "xdg/QUILVANE/settings.ini"},
      {"", dir_.path() / "home/.config/QUILVANE/settings.ini"},
      {"relative/ignored", dir_.path() / "home/.config/QUILVANE/settings.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("XDG_CONFIG_HOME=" + c.xdgValue);
    xdg.set(c.xdgValue);
    makeUserSettingsStore()->put(kApp, "ORBELINDE", "NB", c.xdgValue.empty() ? "1" : "2");
    EXPECT_TRUE(fs::is_regular_file(c.expectedFile));
    fs::remove(c.expectedFile);
  }
}

}  // namespace
}  // namespace orbelind::platform
