#pragma once

#include <string>
#include <string_view>

// Every section and key of the host's settings that this program touches. The host reads and
// writes the same values, so these names are an external interface.
namespace orbelind::startup::keys {

inline constexpr std::string_view kApplication = "QUILVANE";

namespace base {
inline constexpr std::string_view kSection = "BASE";
inline constexpr std::string_view kApplication = "APPLICATION";  // the host folder
inline constexpr std::string_view kChemin = "CHEMIN";            // the folder of quilvane.dat
}  // namespace base

namespace tools {
inline constexpr std::string_view kSection = "TOOLS";
inline constexpr std::string_view kCommande = "COMMANDE";     // COMMANDE1..COMMANDE20
inline constexpr std::string_view kChemin = "CHEMIN";         // CHEMINn
inline constexpr std::string_view kParam = "PARAM";           // PARAMn
inline constexpr std::string_view kInfoBulle = "INFO-BULLE";  // INFO-BULLEn
inline constexpr std::string_view kNombre = "NOMBRE";         // highest slot in use
inline constexpr int kSlotCount = 20;
}  // namespace tools

namespace orbelinde {
inline constexpr std::string_view kSection = "ORBELINDE";
inline constexpr std::string_view kVersion = "VERSION";
inline constexpr std::string_view kNb = "NB";
inline constexpr std::string_view kCode = "CODE";  // CODE1..CODEn
// The most favourites NB counts: counters are 16-bit.
inline constexpr int kMaxNb = 32767;
}  // namespace orbelinde

// A numbered key: the number right after the word, plain decimal (COMMANDE7, CODE12).
[[nodiscard]] inline std::string numbered(std::string_view word, int number) {
  std::string key(word);
  key += std::to_string(number);
  return key;
}

}  // namespace orbelind::startup::keys
