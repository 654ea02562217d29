#include "startup/module1.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/file_system.h"
#include "startup/settings_keys.h"

namespace orbelind::startup {
namespace {

constexpr std::string_view kIniFileName = "master.ini";
// The host's profile reader copies at most its buffer less the final NUL.
constexpr std::size_t kIniTextLimit = 999;

void endWithSeparator(std::string& folder) {
  if (!folder.empty() && folder.back() != platform::kPathSeparator) {
    folder += platform::kPathSeparator;
  }
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// A number as the host's scripting reads one from text: blanks around, an optional sign,
// digits with an optional decimal part, an optional exponent. Nothing when it is not one or
// does not fit a 32-bit integer once rounded (half to even).
std::optional<std::int32_t> numberInText(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  std::size_t i = 0;
  auto digitsFrom = [&text, &i] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = digitsFrom();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += digitsFrom();
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digitsFrom() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  const double rounded = std::nearbyint(value);
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
        rounded <= std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(rounded);
}

std::string firstCharacters(std::string text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Count lead bytes only, so a character is never cut in two.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) {
        text.resize(i);
        break;
      }
      ++seen;
    }
  }
  return text;
}

}  // namespace

void Module1::trouverchemins() {
  dossierappli_ =
      services_.settings.get(keys::kApplication, keys::base::kSection, keys::base::kApplication,
                             services_.program.programFolder());
  endWithSeparator(dossierappli_);
  fichierini_ = dossierappli_ + std::string(kIniFileName);
}

std::string Module1::chemintemp() const {
  std::string folder = services_.program.temporaryFolder();
  if (folder.empty() || folder.back() != platform::kPathSeparator) {
    folder += platform::kPathSeparator;
  }
  return folder;
}

bool Module1::fichierexiste(const std::string& path) const {
  return services_.files.fileExists(path);
}

IniValue Module1::lireini(std::string_view section, std::string_view key,
                          const IniValue& fallback) const {
  if (const auto* number = std::get_if<std::int32_t>(&fallback)) {
    return lireinientier(section, key, fichierini_, *number);
  }
  const std::string& text = std::get<std::string>(fallback);
  if (const auto number = numberInText(text)) {
    return lireinientier(section, key, fichierini_, *number);
  }
  std::string value = lireinitexte(section, key, fichierini_);
  if (value.empty()) return fallback;
  return value;
}

std::int32_t Module1::lireinientier(std::string_view section, std::string_view key,
                                    const std::string& file, std::int32_t fallback) const {
  return services_.ini.readInt(section, key, fallback, file);
}

std::string Module1::lireinitexte(std::string_view section, std::string_view key,
                                  const std::string& file) const {
  return firstCharacters(services_.ini.readText(section, key, file), kIniTextLimit);
}

}  // namespace orbelind::startup
