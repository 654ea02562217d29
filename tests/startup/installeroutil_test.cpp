#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_forms.h"
#include "platform/text.h"
#include "startup/module1.h"
#include "startup/settings_keys.h"
#include "tests/support/fake_program_facts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_settings.h"

namespace orbelind::startup {
namespace {

using orbelind::testing::FakeProgramFacts;
using orbelind::testing::readFile;
using orbelind::testing::TempDir;
using orbelind::testing::writeFile;

void makeExecutable([[maybe_unused]] const std::string& path) {
#ifndef _WIN32
  ::chmod(path.c_str(), 0755);
#endif
}

// Bytes with a NUL inside, so a copy that stops at the first NUL shows.
std::string programBytes() {
  return std::string("\177ELF orbelind build") + '\0' + "\x01\x02";
}

struct Shown {
  std::string prompt;
  platform::ui::MessageIcon icon;
  std::string title;
};

// A toolkit that only records its message boxes: the installation shows nothing else.
class RecordingToolkit final : public platform::ui::Toolkit {
 public:
  [[nodiscard]] std::unique_ptr<platform::ui::Window> createWindow(
      const platform::ui::FormSpec& /*form*/, platform::ui::FormEvents& /*events*/) override {
    ADD_FAILURE() << "the installation opens no window";
    return nullptr;
  }
  void setScreenPointer(platform::ui::Pointer /*pointer*/) override {}
  void messageBox(std::string_view prompt, platform::ui::MessageIcon icon,
                  std::string_view title) override {
    shown.push_back({std::string(prompt), icon, std::string(title)});
  }
  int run(const std::function<void()>& entry) override {
    entry();
    return 0;
  }
  std::vector<Shown> shown;
};

// Counts puts, so a test can tell that nothing was written.
class CountingSettingsStore final : public platform::SettingsStore {
 public:
  explicit CountingSettingsStore(platform::SettingsStore& real) : real_(real) {}
  [[nodiscard]] std::string get(std::string_view application, std::string_view section,
                                std::string_view key, std::string_view fallback) const override {
    return real_.get(application, section, key, fallback);
  }
  void put(std::string_view application, std::string_view section, std::string_view key,
           std::string_view value) override {
    ++puts;
    real_.put(application, section, key, value);
  }
  int puts = 0;

 private:
  platform::SettingsStore& real_;
};

// Counts reads, so a test can tell that the INI file was never consulted.
class CountingIniFile final : public platform::IniFile {
 public:
  [[nodiscard]] std::string readText(std::string_view section, std::string_view key,
                                     const std::string& path) const override {
    ++reads;
    return real->readText(section, key, path);
  }
  [[nodiscard]] std::int32_t readInt(std::string_view section, std::string_view key,
                                     std::int32_t fallback,
                                     const std::string& path) const override {
    ++reads;
    return real->readInt(section, key, fallback, path);
  }
  mutable int reads = 0;
  std::unique_ptr<platform::IniFile> real = platform::makeIniFile();
};

// A host folder with its tool folder, and the program in a folder of its own.
struct Installation {
  TempDir dir;
  std::string host = dir / "quilvane";
  std::string program = dir / "telechargement";
  std::unique_ptr<platform::SettingsStore> settings = orbelind::testing::makeTestSettingsStore(dir);
  // A store where no host folder was ever recorded, for the cases that need one.
  TempDir unrecorded;
  CountingIniFile ini;
  std::unique_ptr<platform::FileSystem> files = platform::makeFileSystem();
  FakeProgramFacts facts{program};
  RecordingToolkit messages;

  Installation() {
    std::filesystem::create_directories(host + "/outils");
    std::filesystem::create_directories(program);
    writeFile(program + "/" + std::string(platform::kExecutableFileName), programBytes());
    makeExecutable(program + "/" + std::string(platform::kExecutableFileName));
    put("BASE", "APPLICATION", host);
  }
  void put(std::string_view section, std::string_view key, std::string_view value) {
    settings->put(keys::kApplication, section, key, value);
  }
  [[nodiscard]] std::optional<std::string> stored(std::string_view section,
                                                  std::string_view key) const {
    const std::string absent =
        "\x01"
        "absent";
    std::string value = settings->get(keys::kApplication, section, key, absent);
    if (value == absent) return std::nullopt;
    return value;
  }
  void useSlots(std::initializer_list<int> slots) {
    for (int slot : slots)
      put("TOOLS", keys::numbered("COMMANDE", slot), "outil.exe");
  }
  void iniFile(const std::string& text) { writeFile(host + "/master.ini", text); }
  [[nodiscard]] std::string installed() const {
    return host + "/outils/" + std::string(platform::kExecutableFileName);
  }

  // Runs the start of the program up to the self-installation; true when start-up goes on.
  bool run() {
    CountingSettingsStore counting(*settings);
    Module1 module({counting, ini, *files, facts});
    module.trouverchemins();
    const bool goesOn = module.installeroutil(messages);
    puts += counting.puts;
    return goesOn;
  }
  int puts = 0;  // over every run
};

constexpr std::string_view kInformation =
    "Cette application est un utilitaire indissociable de Quilvane.\nIl a été recopié dans les "
    "outils, puis installé dans la barre d'outils de Quilvane.";
constexpr std::string_view kCritical =
    "Cette application est un utilitaire indissociable de Quilvane.\nIl a été recopié dans les "
    "outils, mais aucun emplacement n'est disponible dans la barre d'outils de Quilvane.\n\nSi "
    "vous souhaitez l'installer, en remplacement d'un outil existant, sélectionnez comme commande "
    "le module ORBELIND.EXE dans le sous-répertoire OUTILS de Quilvane, et surtout, indiquez le "
    "mot SELECT dans les paramètres de l'outil !";

struct Case {
  const char* name;
  std::function<void(Installation&)> arrange;
  bool goesOn;                                    // start-up continues to the window
  std::optional<platform::ui::MessageIcon> icon;  // the message shown, if any
  std::optional<std::string> version;             // VERSION afterwards
  bool copied;                                    // the installed copy holds the program
  int slotTaken;                                  // 0: no slot written
  std::optional<std::string> nombre;
};

void expectSlot(const Installation& inst, int slot) {
  EXPECT_EQ(inst.stored("TOOLS", keys::numbered("COMMANDE", slot)), platform::kExecutableFileName);
  EXPECT_EQ(inst.stored("TOOLS", keys::numbered("CHEMIN", slot)), platform::kToolFolderValue);
  EXPECT_EQ(inst.stored("TOOLS", keys::numbered("PARAM", slot)), "SELECT");
  EXPECT_EQ(inst.stored("TOOLS", keys::numbered("INFO-BULLE", slot)), "Sélection d'un code");
}

TEST(Installeroutil, Cases) {
  const std::vector<Case> cases = {
      {"first run, slot 3 free among 1, 2, 4 and 7",
       [](Installation& i) {
         i.useSlots({1, 2, 7});
         i.iniFile("[TOOLS]\r\nCOMMANDE4=calc.exe\r\n");
       },
       false, platform::ui::MessageIcon::Information, "1.0.4", true, 3, "7"},
      {"a slot in use through the INI file only",
       [](Installation& i) { i.iniFile("[tools]\ncommande1 = autre.exe\n"); }, false,
       platform::ui::MessageIcon::Information, "1.0.4", true, 2, "2"},
      {"stored empty text overrides the INI file",
       [](Installation& i) {
         i.put("TOOLS", "COMMANDE1", "");
         i.iniFile("[TOOLS]\nCOMMANDE1=autre.exe\nCOMMANDE2=x.exe\n");
       },
       false, platform::ui::MessageIcon::Information, "1.0.4", true, 1, "2"},
      {"all twenty slots in use",
       [](Installation& i) {
         i.useSlots({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
         i.iniFile(
             "[TOOLS]\nCOMMANDE11=a\nCOMMANDE12=a\nCOMMANDE13=a\nCOMMANDE14=a\n"
             "COMMANDE15=a\nCOMMANDE16=a\nCOMMANDE17=a\nCOMMANDE18=a\nCOMMANDE19=a\n"
             "COMMANDE20=a\n");
       },
       false, platform::ui::MessageIcon::Critical, "1.0.4", true, 0, std::nullopt},
      {"an older version recorded: no slot search",
       [](Installation& i) { i.put("ORBELINDE", "VERSION", "1.0.3"); }, false,
       platform::ui::MessageIcon::Information, "1.0.4", true, 0, std::nullopt},
      {"the same version recorded: nothing to do",
       [](Installation& i) { i.put("ORBELINDE", "VERSION", "1.0.4"); }, true, std::nullopt, "1.0.4",
       false, 0, std::nullopt},
      {"running from the tool folder itself",
       [](Installation& i) {
         writeFile(i.installed(), programBytes());
         makeExecutable(i.installed());
         i.facts.setProgramFolder(i.host + "/outils");
       },
       true, std::nullopt, "1.0.4", true, 1, "1"},
      {"the tool folder is missing: tried again next run",
       [](Installation& i) { std::filesystem::remove(i.host + "/outils"); }, true, std::nullopt,
       std::nullopt, false, 1, "1"},
      {"no host folder recorded",
       [](Installation& i) {
         i.settings = orbelind::testing::makeTestSettingsStore(i.unrecorded);
         i.facts.setProgramFolder(i.host);  // master.ini is then looked for beside the program
       },
       true, std::nullopt, std::nullopt, false, 1, "1"},
      {"host folder recorded as empty text",
       [](Installation& i) { i.put("BASE", "APPLICATION", ""); }, true, std::nullopt, std::nullopt,
       false, 1, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    c.arrange(inst);
    const bool sameVersion = c.name == std::string("the same version recorded: nothing to do");

    EXPECT_EQ(inst.run(), c.goesOn);

    if (c.icon) {
      ASSERT_EQ(inst.messages.shown.size(), 1U);
      EXPECT_EQ(inst.messages.shown[0].icon, *c.icon);
      EXPECT_EQ(inst.messages.shown[0].prompt,
                *c.icon == platform::ui::MessageIcon::Critical ? kCritical : kInformation);
      EXPECT_EQ(inst.messages.shown[0].title, "Sélection d'un code - Installation - Version 1.0.4");
    } else {
      EXPECT_TRUE(inst.messages.shown.empty());
    }
    EXPECT_EQ(inst.stored("ORBELINDE", "VERSION"), c.version);
    if (c.copied) {
      EXPECT_EQ(readFile(inst.installed()), programBytes());
#ifndef _WIN32
      struct stat info {};
      ASSERT_EQ(::stat(inst.installed().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0755U);
#endif
    } else {
      EXPECT_FALSE(std::filesystem::exists(inst.installed()));
    }
    for (int slot = 1; slot <= 20; ++slot) {
      if (slot == c.slotTaken) {
        expectSlot(inst, slot);
      } else {
        EXPECT_NE(inst.stored("TOOLS", keys::numbered("CHEMIN", slot)), platform::kToolFolderValue)
            << "slot " << slot;
      }
    }
    EXPECT_EQ(inst.stored("TOOLS", "NOMBRE"), c.nombre);
    if (sameVersion) {
      EXPECT_EQ(inst.ini.reads, 0);
      EXPECT_EQ(inst.puts, 0);
    }
    EXPECT_FALSE(std::filesystem::exists("/outils/" + std::string(platform::kExecutableFileName)));
  }
}

TEST(Installeroutil, FailedCopyKeepsItsSlotForTheNextRun) {
  Installation inst;
  std::filesystem::remove(inst.host + "/outils");
  EXPECT_TRUE(inst.run());
  expectSlot(inst, 1);

  std::filesystem::create_directory(inst.host + "/outils");
  EXPECT_FALSE(inst.run());
  ASSERT_EQ(inst.messages.shown.size(), 1U);
  EXPECT_EQ(inst.messages.shown[0].icon, platform::ui::MessageIcon::Information);
  EXPECT_EQ(inst.stored("TOOLS", "COMMANDE2"), std::nullopt) << "no second toolbar button";
  EXPECT_EQ(readFile(inst.installed()), programBytes());
  EXPECT_EQ(inst.stored("ORBELINDE", "VERSION"), "1.0.4");
}

TEST(Installeroutil, ASlotHoldingThisProgramInOtherLettersIsItsOwn) {
  Installation inst;
  inst.put("TOOLS", "COMMANDE4", platform::Text::upper(platform::kExecutableFileName));
  EXPECT_FALSE(inst.run());
  EXPECT_EQ(inst.stored("TOOLS", "COMMANDE1"), std::nullopt) << "no second toolbar button";
  EXPECT_EQ(inst.stored("TOOLS", "NOMBRE"), std::nullopt);
}

// A browser that already holds a download of that name saves the next one as "orbelind (1)":
// the running file is what is copied, under the one name the toolbar knows.
TEST(Installeroutil, InstallsTheRunningFileWhateverItsName) {
  Installation inst;
#ifdef _WIN32
  const std::string renamed = "orbelind (1).exe";
#else
  const std::string renamed = "orbelind (1)";
#endif
  const std::string running = inst.program + "/" + renamed;
  std::filesystem::remove(inst.program + "/" + std::string(platform::kExecutableFileName));
  writeFile(running, programBytes() + "renamed");
  makeExecutable(running);
  inst.facts.setExecutableName(renamed);
  EXPECT_FALSE(inst.run());
  ASSERT_EQ(inst.messages.shown.size(), 1U);
  EXPECT_EQ(inst.messages.shown[0].icon, platform::ui::MessageIcon::Information);
  EXPECT_EQ(inst.messages.shown[0].prompt, kInformation);
  EXPECT_EQ(readFile(inst.installed()), programBytes() + "renamed");
  EXPECT_EQ(inst.stored("ORBELINDE", "VERSION"), "1.0.4");
  expectSlot(inst, 1);
  EXPECT_EQ(readFile(running), programBytes() + "renamed");
}

TEST(Installeroutil, ReplacesAnEarlierInstalledCopy) {
  Installation inst;
  inst.put("ORBELINDE", "VERSION", "1.0.3");
  writeFile(inst.installed(), "old version");
  EXPECT_FALSE(inst.run());
  EXPECT_EQ(readFile(inst.installed()), programBytes());
}

}  // namespace
}  // namespace orbelind::startup
