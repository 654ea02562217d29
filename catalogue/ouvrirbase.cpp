#include "catalogue/ouvrirbase.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "catalogue/catalogue_error.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "startup/settings_keys.h"

namespace orbelind::catalogue {

namespace keys = startup::keys;

Basecodes::Basecodes(jet::Database database) : database_(std::move(database)) {
  ouvrircurseur();
}

void Basecodes::ouvrircurseur() {
  try {
    tableliens_.emplace(*database_);
  } catch (const CatalogueError& error) {
    // Not fatal: the window opens, and the read path that needs the cursor reports this.
    whyNoCursor_ = error;
  } catch (const std::exception& error) {
    whyNoCursor_ = CatalogueError(error.what());
  }
}

const jet::Database& Basecodes::database() const {
  if (!database_) throw CatalogueError("the catalogue is closed");
  return *database_;
}

TableLiens& Basecodes::tableliens() {
  if (!tableliens_) {
    if (whyNoCursor_) throw *whyNoCursor_;
    throw CatalogueError("the catalogue is closed");
  }
  return *tableliens_;
}

void Basecodes::reouvrir() {
  std::optional<jet::Database> fresh;
  try {
    fresh.emplace(database().reopen());
  } catch (const jet::JetError& error) {
    throw CatalogueError(error);
  }
  tableliens_.reset();
  whyNoCursor_.reset();
  database_ = std::move(fresh);
  ouvrircurseur();
}

void Basecodes::fermer() {
  tableliens_.reset();
  whyNoCursor_.reset();
  database_.reset();
}

std::string cheminbase(const platform::SettingsStore& settings,
                       const platform::ProgramFacts& program) {
  std::string folder = settings.get(keys::kApplication, keys::base::kSection, keys::base::kChemin,
                                    program.programFolder());
  if (!folder.empty() && folder.back() != platform::kPathSeparator) {
    folder += platform::kPathSeparator;
  }
  return folder + std::string(kFichierCatalogue);
}

std::optional<std::int16_t> nombrefavoris(std::string_view nb) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!nb.empty() && blank(nb.front()))
    nb.remove_prefix(1);
  while (!nb.empty() && blank(nb.back()))
    nb.remove_suffix(1);
  if (!nb.empty() && nb.front() == '+') nb.remove_prefix(1);
  double value = 0;
  const auto [end, error] =
      std::from_chars(nb.data(), nb.data() + nb.size(), value, std::chars_format::fixed);
  if (nb.empty() || error != std::errc() || end != nb.data() + nb.size()) return std::nullopt;
  const double rounded = std::nearbyint(value);
  // A longer list, stored before the favourites were bounded, still gives its first ones.
  if (std::isfinite(rounded) && rounded > keys::orbelinde::kMaxNb) {
    return static_cast<std::int16_t>(keys::orbelinde::kMaxNb);
  }
  if (!(rounded >= std::numeric_limits<std::int16_t>::min() &&
        rounded <= std::numeric_limits<std::int16_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(rounded);
}

std::vector<std::string> favorisenregistres(const platform::SettingsStore& settings) {
  auto get = [&settings](std::string_view key) {
    return settings.get(keys::kApplication, keys::orbelinde::kSection, key, "");
  };
  std::int16_t nb = 0;
  try {
    nb = nombrefavoris(
             settings.get(keys::kApplication, keys::orbelinde::kSection, keys::orbelinde::kNb, "0"))
             .value_or(0);
  } catch (const platform::Error&) {
    nb = 0;
  }
  std::vector<std::string> titles;
  for (int i = 1; i <= nb; ++i) {
    try {
      std::string title = get(keys::numbered(keys::orbelinde::kCode, i));
      if (!title.empty()) titles.push_back(std::move(title));
    } catch (const platform::Error&) {
      // An entry that cannot be read is no favourite.
    }
  }
  return titles;
}

std::unique_ptr<Basecodes> ouvrirbase(
    const platform::SettingsStore& settings, const platform::ProgramFacts& program,
    const std::function<platform::ui::ListBox&()>& listedescodes) {
  std::unique_ptr<Basecodes> basecodes;
  try {
    basecodes = std::make_unique<Basecodes>(jet::Database::open(cheminbase(settings, program)));
  } catch (const std::exception&) {
    platform::ui::endProgram(kExitCatalogueUnavailable);
  }
  const std::vector<std::string> titles = favorisenregistres(settings);
  if (!titles.empty()) {
    platform::ui::ListBox& list = listedescodes();
    for (const std::string& title : titles)
      list.addItem(title);
  }
  return basecodes;
}

}  // namespace orbelind::catalogue
