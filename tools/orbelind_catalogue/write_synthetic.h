#pragma once

// Synthetic catalogues that look like a host's, for tests, the demo and the benchmarks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/writer/writer.h"

namespace orbelind::tools {

// Titles whose sizes are known, so that benchmarks can pick them. In a catalogue of N rows:
// kLargeCodeTitle has N / 100 rows (10 000 at 1 000 000) and each of kMediumCodeTitles has
// N / 10 000 rows (100 at 1 000 000), rounded to the nearest whole number. No other title of
// the catalogue has the same index key as one of these.
inline constexpr std::string_view kLargeCodeTitle = "Code promo été";
inline constexpr std::array<std::string_view, 4> kMediumCodeTitles = {
    "CODES BARRES", "Codes fidélité", "Code fournisseur", "Décodeur TNT"};

// The rows of a catalogue of `rows` rows, the same for the same rows and seed. About
// 150 + 3 * sqrt(rows) distinct titles (at most one a row): French rubrics and their variants
// (accents, case variants of one title, titles that extend others), some forty code titles in
// mixed cases (and near misses such as "Codé", which is no code: é is not e), two titles of
// more than 200 characters. A few rows of each title share their (référence, numart) pair;
// références are hyphenated and often begin one another. About 0.2 % of titles, 1 % of
// références and 1.5 % of numart are null. Rows come in an order unrelated to the titles.
// Memory: 4 bytes a row.
class SyntheticCatalogue {
 public:
  SyntheticCatalogue(std::uint32_t rows, std::uint64_t seed);

  // The next row in stored order, nullopt after the last.
  std::optional<jet::CatalogueRow> next();

  // Distinct titles, with the number of rows each is given (0 for a fixed title too small to
  // appear); the null title is not listed.
  struct Title {
    std::string text;
    std::uint32_t rows;
  };
  [[nodiscard]] const std::vector<Title>& titles() const { return titles_; }

 private:
  struct Random {
    std::uint64_t state;
    std::uint64_t next();
    std::uint32_t below(std::uint32_t bound);  // in [0, bound)
    double unit();                             // in [0, 1)
  };
  struct TitleState {
    std::string family;  // the letters references of this title start with
    std::optional<std::string> lastReference;
    std::optional<std::int32_t> lastNumart;
    bool used = false;
  };

  std::string reference(TitleState& title);

  Random random_;
  std::vector<Title> titles_;
  std::vector<TitleState> states_;
  std::vector<std::uint32_t> order_;  // title of each row; titles_.size() for a null title
  std::size_t position_ = 0;
};

}  // namespace orbelind::tools
