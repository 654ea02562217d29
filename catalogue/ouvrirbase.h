#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_error.h"
#include "catalogue/tableliens.h"
#include "jet/database.h"
#include "platform/program_facts.h"
#include "platform/settings_store.h"
#include "platform/toolkit.h"

namespace orbelind::catalogue {

inline constexpr std::string_view kFichierCatalogue = "quilvane.dat";

// The exit status of a run that could not open the catalogue.
inline constexpr int kExitCatalogueUnavailable = 2;

// The open catalogue `basecodes` and its cursor `tableliens`, from the opening to the end of the
// program. A catalogue without generelien, ititre or one of the columns still opens; the cursor
// is then unusable, and each use of it reports why.
class Basecodes {
 public:
  explicit Basecodes(jet::Database database);

  // Throws CatalogueError once closed.
  [[nodiscard]] const jet::Database& database() const;
  // Throws CatalogueError with the engine's reason when the cursor could not be opened, and
  // once released.
  [[nodiscard]] TableLiens& tableliens();
  // Drops the cursor, then closes the database.
  void fermer();
  // The same file opened anew, and its cursor, keeping nothing read before: for a read that
  // found the file changed under it. Throws CatalogueError when it cannot be opened now (the
  // catalogue then stays as it was).
  void reouvrir();

 private:
  void ouvrircurseur();
  std::optional<jet::Database> database_;
  std::optional<TableLiens> tableliens_;
  std::optional<CatalogueError> whyNoCursor_;
};

// The catalogue's path: BASE\CHEMIN (default the program folder) followed by quilvane.dat, with
// one separator between a non-empty folder and the name.
[[nodiscard]] std::string cheminbase(const platform::SettingsStore& settings,
                                     const platform::ProgramFacts& program);

// The number of stored favourites as NB holds it: a number rounded to the nearest (half to
// even), at most 32767 (a larger one gives the first 32767); nothing for a value that is not a
// number or is below the 16-bit range.
[[nodiscard]] std::optional<std::int16_t> nombrefavoris(std::string_view nb);

// The stored favourites: CODE1 to CODEn for the n that NB gives, in that order, empty entries
// skipped. NB missing, not a number or negative counts as 0, one above 32767 as 32767; an entry
// that cannot be read is skipped.
[[nodiscard]] std::vector<std::string> favorisenregistres(const platform::SettingsStore& settings);

// Opens the catalogue read-only (nothing is written, no lock file is made) and its cursor, then
// appends the stored favourites to `listedescodes` in stored order; the list box is asked for
// only when there is one to add. When the file cannot be opened the program ends at once, with
// no message and kExitCatalogueUnavailable (platform::ui::endProgram).
[[nodiscard]] std::unique_ptr<Basecodes> ouvrirbase(
    const platform::SettingsStore& settings, const platform::ProgramFacts& program,
    const std::function<platform::ui::ListBox&()>& listedescodes);

}  // namespace orbelind::catalogue
