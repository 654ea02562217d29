#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "catalogue/ouvrirbase.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/program_facts.h"
#include "platform/settings_store.h"
#include "platform/toolkit.h"

namespace orbelind::startup {

// The platform services the module works through; they outlive the module.
struct Services {
  platform::SettingsStore& settings;
  platform::IniFile& ini;
  platform::FileSystem& files;
  platform::ProgramFacts& program;
};

// A value read from the host INI file: text, or a 32-bit integer when the default is numeric.
using IniValue = std::variant<std::string, std::int32_t>;

// The window that `Main` opens. Its widgets are made, with its Load handler, on the first use
// of any of its controls.
class SelectionWindow {
 public:
  virtual ~SelectionWindow() = default;
  [[nodiscard]] virtual platform::ui::ListBox& Listedescodes() = 0;
  // Modeless: returns at once.
  virtual void Show() = 0;
};

// The start-up module: its state lives until the program ends.
class Module1 {
 public:
  explicit Module1(Services services) : services_(services) {}

  // Derives the host folder and the host INI path from the settings: the first three steps
  // of the start-up sequence.
  void trouverchemins();

  // The host folder: ends with the path separator unless empty.
  [[nodiscard]] const std::string& dossierappli() const { return dossierappli_; }
  // The full path of the host INI file master.ini.
  [[nodiscard]] const std::string& fichierini() const { return fichierini_; }

  // The user's temporary folder, always ending with the path separator.
  [[nodiscard]] std::string chemintemp() const;
  // True when a file (not a folder) exists at `path`.
  [[nodiscard]] bool fichierexiste(const std::string& path) const;

  // One value of the host INI file: read as an integer when the default is numeric (a number,
  // or text that reads as one), else as text, the default standing in for empty text.
  [[nodiscard]] IniValue lireini(std::string_view section, std::string_view key,
                                 const IniValue& fallback) const;
  [[nodiscard]] std::int32_t lireinientier(std::string_view section, std::string_view key,
                                           const std::string& file, std::int32_t fallback) const;
  // At most 999 characters, as the host's profile reader copies them.
  [[nodiscard]] std::string lireinitexte(std::string_view section, std::string_view key,
                                         const std::string& file) const;

  // The program's own version text: major.minor.revision, unpadded (1.0.4).
  [[nodiscard]] std::string versionText() const;

  // On the first run of each new version for this user: takes a toolbar slot (the very first
  // time), installs the executable into the host's tool folder, records the version and tells
  // the user. True when start-up goes on; false when the program must end now, the user having
  // dismissed the message.
  [[nodiscard]] bool installeroutil(platform::ui::Toolkit& toolkit);

  // The start-up sequence: the host paths, the self-installation, the catalogue, then the
  // window, shown without waiting. Afterwards the toolkit's events drive the program.
  void Main(platform::ui::Toolkit& toolkit, SelectionWindow& orbelind);

  // The catalogue `basecodes` with its cursor `tableliens`, as `Main` opened it. Throws
  // platform::Error before the opening.
  [[nodiscard]] catalogue::Basecodes& basecodes();

  [[nodiscard]] const Services& services() const { return services_; }

 private:
  // The command of toolbar slot `slot`: the stored value, else the host INI file's.
  [[nodiscard]] std::string commandeOfSlot(int slot) const;
  // Registers this program in the first free slot; false when all slots are in use.
  bool prendreemplacement();

  Services services_;
  std::string dossierappli_;
  std::string fichierini_;
  std::unique_ptr<catalogue::Basecodes> basecodes_;
};

}  // namespace orbelind::startup
