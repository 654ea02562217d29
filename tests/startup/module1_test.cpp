#include "startup/module1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_forms.h"
#include "startup/settings_keys.h"
#include "tests/support/fake_program_facts.h"
#include "tests/support/native_path.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_settings.h"

namespace orbelind::startup {
namespace {

using orbelind::testing::FakeProgramFacts;
using orbelind::testing::native;
using orbelind::testing::TempDir;
using orbelind::testing::writeFile;

// A module over real settings and INI files in a temporary folder.
class Module1Test : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<platform::SettingsStore> settings = orbelind::testing::makeTestSettingsStore(dir);
  std::unique_ptr<platform::IniFile> ini = platform::makeIniFile();
  std::unique_ptr<platform::FileSystem> files = platform::makeFileSystem();
  FakeProgramFacts program{"/opt/quilvane/outils"};
  Module1 module{{*settings, *ini, *files, program}};

  void putApplication(std::string_view value) {
    settings->put(keys::kApplication, keys::base::kSection, keys::base::kApplication, value);
  }
};

TEST_F(Module1Test, DerivesHostFolderAndIniPath) {
  struct Case {
    const char* name;
    std::optional<std::string> application;  // nothing: never stored
    std::string programFolder;
    std::string dossierappli;
    std::string fichierini;
  };
  const std::vector<Case> cases = {
      {"missing: the program folder", std::nullopt, "/opt/quilvane/outils", "/opt/quilvane/outils/",
       "/opt/quilvane/outils/master.ini"},
      {"empty: the bare name", "", "/opt/x", "", "master.ini"},
      {"without separator", "/srv/quilvane", "/opt/x", "/srv/quilvane/",
       "/srv/quilvane/master.ini"},
      {"with separator", "/srv/quilvane/", "/opt/x", "/srv/quilvane/", "/srv/quilvane/master.ini"},
      {"program at the root", std::nullopt, "/", "/", "/master.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    auto store = orbelind::testing::makeTestSettingsStore(fresh);
    if (c.application) {
      store->put(keys::kApplication, keys::base::kSection, keys::base::kApplication,
                 native(*c.application));
    }
    FakeProgramFacts facts(native(c.programFolder));
    Module1 m({*store, *ini, *files, facts});
    m.trouverchemins();
    EXPECT_EQ(m.dossierappli(), native(c.dossierappli));
    EXPECT_EQ(m.fichierini(), native(c.fichierini));
  }
}

TEST_F(Module1Test, TemporaryFolderAlwaysEndsWithSeparator) {
  program.setTemporaryFolder(native("/var/tmp"));
  EXPECT_EQ(module.chemintemp(), native("/var/tmp/"));
  program.setTemporaryFolder(native("/var/tmp/"));
  EXPECT_EQ(module.chemintemp(), native("/var/tmp/"));
  program.setTemporaryFolder("");
  EXPECT_EQ(module.chemintemp(), native("/"));
}

TEST_F(Module1Test, FileExistsOnlyForFiles) {
  writeFile(dir / "select.tmp", "");
  std::filesystem::create_directory(dir.path() / "folder");
  EXPECT_TRUE(module.fichierexiste(dir / "select.tmp"));
  EXPECT_FALSE(module.fichierexiste(dir / "folder"));
  EXPECT_FALSE(module.fichierexiste(dir / "missing"));
#ifndef _WIN32
  std::filesystem::create_symlink(dir.path() / "select.tmp", dir.path() / "link");
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  EXPECT_TRUE(module.fichierexiste(dir / "link"));
  EXPECT_FALSE(module.fichierexiste(dir / "dangling"));
#endif
}

TEST_F(Module1Test, ReadsIniValuesByTheTypeOfTheDefault) {
  putApplication(dir.path().string());
  module.trouverchemins();
  writeFile(module.fichierini(),
            "[TOOLS]\r\nCOMMANDE1=outil.exe\r\nCOMMANDE2=\r\nNOMBRE=7\r\nLONG=" +
                std::string(1200, 'x') + "\r\n");
  struct Case {
    const char* key;
    IniValue fallback;
    IniValue expected;
  };
  const std::vector<Case> cases = {
      {"COMMANDE1", std::string(), std::string("outil.exe")},
      {"COMMANDE2", std::string(), std::string()},                  // present but empty
      {"COMMANDE2", std::string("défaut"), std::string("défaut")},  // empty gives the default
      {"COMMANDE9", std::string(), std::string()},
      {"NOMBRE", std::int32_t{0}, std::int32_t{7}},
      {"NOMBRE", std::string(" 3 "), std::int32_t{7}},  // numeric text reads an integer
      {"ABSENT", std::int32_t{42}, std::int32_t{42}},
      {"ABSENT", std::string("2.5"), std::int32_t{2}},  // rounded half to even
      {"LONG", std::string(), std::string(999, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(module.lireini("TOOLS", c.key, c.fallback), c.expected);
  }
}

TEST_F(Module1Test, MissingIniFileGivesTheDefaults) {
  putApplication((dir.path() / "nowhere").string());
  module.trouverchemins();
  EXPECT_EQ(module.lireini("TOOLS", "COMMANDE1", std::string()), IniValue(std::string()));
  EXPECT_EQ(module.lireini("TOOLS", "COMMANDE1", std::int32_t{5}), IniValue(std::int32_t{5}));
}

// What the host finds of this program on each platform: the name its toolbar starts and the
// tool folder, as written into the slot and used for the installed copy.
TEST(HostForms, AreThoseOfThePlatform) {
#ifdef _WIN32
  EXPECT_EQ(platform::kExecutableFileName, "orbelind.exe");
  EXPECT_EQ(platform::kToolFolderValue, "outils\\");
#else
  EXPECT_EQ(platform::kExecutableFileName, "orbelind");
  EXPECT_EQ(platform::kToolFolderValue, "outils/");
#endif
}

TEST(SettingsKeys, NumberFollowsTheWordWithoutSpaces) {
  EXPECT_EQ(keys::numbered(keys::tools::kCommande, 7), "COMMANDE7");
  EXPECT_EQ(keys::numbered(keys::orbelinde::kCode, 12), "CODE12");
  EXPECT_EQ(keys::numbered(keys::tools::kInfoBulle, 20), "INFO-BULLE20");
}

}  // namespace
}  // namespace orbelind::startup
