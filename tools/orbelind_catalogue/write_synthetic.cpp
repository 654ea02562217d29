#include "tools/orbelind_catalogue/write_synthetic.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <utility>

#include "platform/text.h"

namespace orbelind::tools {
namespace {

constexpr std::array<std::string_view, 30> kRubrics = {
    "Visserie",          "Quincaillerie",
    "Peinture",          "Électricité",
    "Plomberie",         "Outillage",
    "Jardinage",         "Éclairage",
    "Chauffage",         "Sanitaire",
    "Menuiserie",        "Carrelage",
    "Serrurerie",        "Droguerie",
    "Luminaires",        "Câblage",
    "Isolation",         "Bricolage",
    "Cuisine",           "Salle de bain",
    "Rangement",         "Décoration",
    "Fixations",         "Abrasifs",
    "Colles et mastics", "Équipement de protection",
    "Maçonnerie",        "Revêtements de sol",
    "Porte-clés",        "Pièces d'été"};

constexpr std::array<std::string_view, 24> kQualifiers = {
    "inox",       "laiton",       "acier zingué", "intérieur",  "extérieur", "professionnel",
    "économique", "grand format", "petit modèle", "lot de 10",  "lot de 50", "été",
    "hiver",      "nouveautés",   "fin de série", "déstockage", "premium",   "standard",
    "spécial",    "à l'unité",    "noël",         "rentrée",    "forêt",     "crème"};

// Code titles besides the fixed ones: prefixes of one another, case variants of one title,
// "code" inside a word, accents; and two near misses ("Codé": an accented letter is another
// letter).
constexpr std::array<std::string_view, 37> kCodeTitles = {"Code promo",
                                                          "Code promo été 2024",
                                                          "Code promo hiver",
                                                          "Code barre",
                                                          "CODE BARRE",
                                                          "code barre",
                                                          "Codes articles",
                                                          "Code couleur",
                                                          "Code couleur RAL",
                                                          "Code fournisseur Dupont",
                                                          "Codes postaux",
                                                          "Décodeurs",
                                                          "Barcode",
                                                          "Code 12",
                                                          "Code 128",
                                                          "CODE 39",
                                                          "Codé main",
                                                          "Codé",
                                                          "codes remise fidélité",
                                                          "Code remise",
                                                          "cOdE secret",
                                                          "Code de la route",
                                                          "Codeur rotatif",
                                                          "Encodeur",
                                                          "Code éclairage",
                                                          "Code outillage pro",
                                                          "CODES PROMOTIONNELS",
                                                          "Code-barres EAN",
                                                          "Code d'accès",
                                                          "Codex",
                                                          "Code avantage noël",
                                                          "Code Électricité",
                                                          "CODE ÉTÉ",
                                                          "code été",
                                                          "Codes été",
                                                          "Code 1",
                                                          "Code 10"};

std::string longTitle(std::size_t length) {
  std::string title = "Catalogue général des pièces détachées, accessoires et consommables";
  static constexpr std::array<std::string_view, 6> kMore = {
      " pour l'atelier",  " et le chantier",           ", références d'origine",
      " ou équivalentes", ", conditionnements variés", " (tarifs professionnels)"};
  for (std::size_t i = 0; title.size() < length * 2; ++i)
    title += kMore[i % kMore.size()];
  // Cut at `length` characters, not bytes: the column counts characters.
  std::string cut;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < title.size() && characters < length; ++i) {
    cut.push_back(title[i]);
    if ((static_cast<unsigned char>(title[i]) & 0xC0) != 0x80) ++characters;
  }
  while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0xC0)
    cut.pop_back();
  while (!cut.empty() && cut.back() == ' ')
    cut.pop_back();
  return cut;
}

// The letters a reference starts with: the first three letters of the title, without accents.
std::string familyOf(std::string_view title) {
  const std::string ascii = platform::utf8ToWindows1252Lossy(title);
  std::string family;
  for (const char byte : ascii) {
    auto c = static_cast<unsigned char>(byte);
    if (c >= 0xC0 && c <= 0xC5) c = 'A';
    if (c >= 0xE0 && c <= 0xE5) c = 'A';
    if (c == 0xC7 || c == 0xE7) c = 'C';
    if ((c >= 0xC8 && c <= 0xCB) || (c >= 0xE8 && c <= 0xEB)) c = 'E';
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') family.push_back(static_cast<char>(c));
    if (family.size() == 3) break;
  }
  return family.size() < 2 ? "REF" : family;
}

}  // namespace

std::uint64_t SyntheticCatalogue::Random::next() {
  // SplitMix64: small, fast and the same everywhere.
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint32_t SyntheticCatalogue::Random::below(std::uint32_t bound) {
  return static_cast<std::uint32_t>((next() >> 32) * bound >> 32);
}

double SyntheticCatalogue::Random::unit() {
  return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

SyntheticCatalogue::SyntheticCatalogue(std::uint32_t rows, std::uint64_t seed) : random_{seed} {
  const auto share = [&](double fraction) {
    return static_cast<std::uint32_t>(std::llround(rows * fraction));
  };
  titles_.push_back({std::string(kLargeCodeTitle), share(0.01)});
  for (const std::string_view title : kMediumCodeTitles) {
    titles_.push_back({std::string(title), share(0.0001)});
  }
  const std::size_t fixed = titles_.size();
  std::uint32_t given = 0;
  for (const Title& title : titles_)
    given += title.rows;
  const std::uint32_t nulls = share(0.002);

  // The other titles: code titles, two long ones, then rubrics and their variants until the
  // catalogue has as many as its size calls for.
  const auto wanted = static_cast<std::size_t>(
      std::min<double>(rows, 150.0 + 3.0 * std::sqrt(static_cast<double>(rows))));
  std::set<std::string> seen;
  for (const Title& title : titles_)
    seen.insert(title.text);
  std::vector<std::string> others;
  const auto offer = [&](std::string title) {
    if (seen.insert(title).second) others.push_back(std::move(title));
  };
  for (const std::string_view title : kCodeTitles)
    offer(std::string(title));
  offer(longTitle(255));
  offer(longTitle(231));
  for (std::size_t series = 0; others.size() < wanted; ++series) {
    for (const std::string_view rubric : kRubrics) {
      std::string title(rubric);
      if (series > 0) {
        title += ' ';
        title += kQualifiers[(series - 1) % kQualifiers.size()];
        if (series > kQualifiers.size()) title += " n° " + std::to_string(series / 7);
      }
      offer(title);
      // Now and then the same title in capitals, or in small letters: one code for the host.
      const std::uint32_t variant = random_.below(40);
      if (variant == 0) offer(platform::Text::upper(title));
      if (variant == 1) {
        std::string lower = title;
        for (char& c : lower) {
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        offer(lower);
      }
    }
  }
  if (others.size() > wanted) others.resize(std::max<std::size_t>(wanted, 1));

  // Shares follow a Zipf law over a shuffled order of the titles; the largest remainders
  // round them to whole rows that add up exactly.
  for (std::size_t i = others.size(); i > 1; --i) {
    std::swap(others[i - 1], others[random_.below(static_cast<std::uint32_t>(i))]);
  }
  const std::uint32_t rest = rows >= given + nulls ? rows - given - nulls : 0;
  std::vector<double> weights(others.size());
  for (std::size_t i = 0; i < weights.size(); ++i) {
    weights[i] = 1.0 / std::pow(static_cast<double>(i + 1), 0.8);
  }
  const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
  std::vector<std::pair<double, std::size_t>> remainders;
  std::uint32_t assigned = 0;
  for (std::size_t i = 0; i < others.size(); ++i) {
    const double exact = rest * weights[i] / total;
    const auto whole = static_cast<std::uint32_t>(exact);
    titles_.push_back({std::move(others[i]), whole});
    assigned += whole;
    remainders.emplace_back(exact - whole, i);
  }
  std::stable_sort(remainders.begin(), remainders.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; assigned < rest && i < remainders.size(); ++i, ++assigned) {
    ++titles_[fixed + remainders[i].second].rows;
  }

  std::uint32_t nullRows = rows;
  for (const Title& title : titles_)
    nullRows -= std::min(nullRows, title.rows);
  order_.reserve(rows);
  for (std::size_t t = 0; t < titles_.size(); ++t) {
    order_.insert(order_.end(), titles_[t].rows, static_cast<std::uint32_t>(t));
  }
  order_.insert(order_.end(), nullRows, static_cast<std::uint32_t>(titles_.size()));
  for (std::size_t i = order_.size(); i > 1; --i) {
    std::swap(order_[i - 1], order_[random_.below(static_cast<std::uint32_t>(i))]);
  }
  for (const Title& title : titles_) {
    states_.push_back({familyOf(title.text) + "-" + std::to_string(10 + random_.below(90)),
                       std::nullopt, std::nullopt});
  }
}

std::string SyntheticCatalogue::reference(TitleState& title) {
  const double pick = random_.unit();
  const auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text.push_back(static_cast<char>('0' + random_.below(10)));
    return text;
  };
  std::string family = title.family.substr(0, title.family.find('-'));
  if (pick < 0.40) return title.family + digits(2);  // VIS-4021
  if (pick < 0.60) {
    return family + "-" + digits(3) + "-" + static_cast<char>('A' + random_.below(26)) +
           static_cast<char>('A' + random_.below(26));
  }
  if (pick < 0.80) return title.family + digits(static_cast<int>(random_.below(2)));  // VIS-40
  if (pick < 0.95) return family + digits(5);                                         // VIS40211
  return family + "-SERIE-" + digits(4) + "-" + digits(4) + "-EXT";
}

std::optional<jet::CatalogueRow> SyntheticCatalogue::next() {
  if (position_ == order_.size()) return std::nullopt;
  const std::uint32_t title = order_[position_++];
  jet::CatalogueRow row;
  if (title == titles_.size()) {
    row.reference = states_.front().family + std::to_string(random_.below(100));
    row.numart = static_cast<std::int32_t>(1 + random_.below(99999));
    return row;
  }
  TitleState& state = states_[title];
  row.titre = titles_[title].text;
  if (state.used && random_.below(100) < 6) {
    // The same article filed twice under the title: one export line for the host.
    row.reference = state.lastReference;
    row.numart = state.lastNumart;
    return row;
  }
  if (random_.below(100) != 0) row.reference = reference(state);
  if (random_.below(200) >= 3) {
    // Small numbers too, so that some export lines begin others.
    row.numart = static_cast<std::int32_t>(random_.below(4) == 0 ? 1 + random_.below(99)
                                                                 : 1 + random_.below(99999));
  }
  state.lastReference = row.reference;
  state.lastNumart = row.numart;
  state.used = true;
  return row;
}

}  // namespace orbelind::tools
