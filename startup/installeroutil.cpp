#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/host_forms.h"
#include "platform/text.h"
#include "startup/echecs.h"
#include "startup/module1.h"
#include "startup/settings_keys.h"

namespace orbelind::startup {
namespace {

constexpr std::string_view kToolParameter = "SELECT";
constexpr std::string_view kToolTip = "Sélection d'un code";
constexpr std::string_view kTitlePrefix = "Sélection d'un code - Installation - Version ";
constexpr std::string_view kPromptStart =
    "Cette application est un utilitaire indissociable de Quilvane.\n";
constexpr std::string_view kPromptInstalled =
    "Il a été recopié dans les outils, puis installé dans la barre d'outils de Quilvane.";
constexpr std::string_view kPromptNoSlot =
    "Il a été recopié dans les outils, mais aucun emplacement n'est disponible dans la barre "
    "d'outils de Quilvane.\n\nSi vous souhaitez l'installer, en remplacement d'un outil existant, "
    "sélectionnez comme commande le module ORBELIND.EXE dans le sous-répertoire OUTILS de "
    "Quilvane, et surtout, indiquez le mot SELECT dans les paramètres de l'outil !";

}  // namespace

std::string Module1::versionText() const {
  const platform::Version v = services_.program.version();
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
}

std::string Module1::commandeOfSlot(int slot) const {
  const std::string key = keys::numbered(keys::tools::kCommande, slot);
  const IniValue fromIni = lireini(keys::tools::kSection, key, std::string());
  return services_.settings.get(keys::kApplication, keys::tools::kSection, key,
                                std::get<std::string>(fromIni));
}

bool Module1::prendreemplacement() {
  std::vector<std::string> commands;
  for (int slot = 1; slot <= keys::tools::kSlotCount; ++slot) {
    commands.push_back(commandeOfSlot(slot));
    // A slot already holding this program was taken by an earlier run whose copy failed, in
    // whichever slot: the program never takes a second one.
    if (platform::Text::upper(commands.back()) ==
        platform::Text::upper(platform::kExecutableFileName)) {
      return true;
    }
  }
  for (int slot = 1; slot <= keys::tools::kSlotCount; ++slot) {
    if (!commands[static_cast<std::size_t>(slot - 1)].empty()) continue;
    auto put = [&](std::string_view word, std::string_view value) {
      services_.settings.put(keys::kApplication, keys::tools::kSection, keys::numbered(word, slot),
                             value);
    };
    put(keys::tools::kCommande, platform::kExecutableFileName);
    put(keys::tools::kChemin, platform::kToolFolderValue);
    put(keys::tools::kParam, kToolParameter);
    put(keys::tools::kInfoBulle, kToolTip);
    for (int highest = keys::tools::kSlotCount; highest >= 1; --highest) {
      if (!commandeOfSlot(highest).empty()) {
        services_.settings.put(keys::kApplication, keys::tools::kSection, keys::tools::kNombre,
                               std::to_string(highest));
        break;
      }
    }
    return true;
  }
  return false;
}

bool Module1::installeroutil(platform::ui::Toolkit& toolkit) {
  const std::string stored = services_.settings.get(keys::kApplication, keys::orbelinde::kSection,
                                                    keys::orbelinde::kVersion, "");
  bool noFreeSlot = false;
  if (stored.empty()) {
    try {
      noFreeSlot = !prendreemplacement();
    } catch (const platform::Error& error) {
      throw platform::UserFailure(echecbarreoutils(error));
    }
  }

  const std::string own = versionText();
  if (own == stored) return true;

  std::string target = services_.settings.get(keys::kApplication, keys::base::kSection,
                                              keys::base::kApplication, "");
  // Without a host folder there is nowhere to install: never into the root of the disk.
  if (target.empty()) return true;
  if (target.back() != platform::kPathSeparator) target += platform::kPathSeparator;
  target += platform::kToolFolderValue;
  target += platform::kExecutableFileName;

  // The running file, whatever it is called: a download renamed by the browser
  // ("orbelind (1).exe") installs as well.
  const std::string source = services_.program.executablePath();

  // Started from the tool folder itself: already installed, there is nothing to copy or say.
  const bool runningInstalledCopy = services_.files.sameFile(source, target);
  try {
    if (!runningInstalledCopy) services_.files.copyFile(source, target);
    services_.settings.put(keys::kApplication, keys::orbelinde::kSection, keys::orbelinde::kVersion,
                           own);
  } catch (const platform::Error&) {
    // Not recorded, so the next run tries again; this run goes on to the window.
    return true;
  }
  if (runningInstalledCopy) return true;

  std::string prompt(kPromptStart);
  prompt += noFreeSlot ? kPromptNoSlot : kPromptInstalled;
  toolkit.messageBox(
      prompt,
      noFreeSlot ? platform::ui::MessageIcon::Critical : platform::ui::MessageIcon::Information,
      std::string(kTitlePrefix) + own);
  return false;
}

}  // namespace orbelind::startup
