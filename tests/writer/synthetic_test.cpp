// Synthetic catalogues: what the benchmarks and the tests count on finding in them.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jet/index_key.h"
#include "tests/support/temp_dir.h"
#include "tools/orbelind_catalogue/write_commands.h"
#include "tools/orbelind_catalogue/write_synthetic.h"

namespace orbelind::testing {
namespace {

using jet::CatalogueRow;
using tools::SyntheticCatalogue;

std::vector<CatalogueRow> rowsOf(std::uint32_t count, std::uint64_t seed) {
  SyntheticCatalogue catalogue(count, seed);
  std::vector<CatalogueRow> rows;
  while (auto row = catalogue.next())
    rows.push_back(std::move(*row));
  return rows;
}

bool sameRows(const std::vector<CatalogueRow>& a, const std::vector<CatalogueRow>& b) {
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(), [](const CatalogueRow& x, const CatalogueRow& y) {
        return x.titre == y.titre && x.reference == y.reference && x.numart == y.numart;
      });
}

std::string keyOf(const std::string& title) {
  return jet::encodeGeneralTextKey(title, true).bytes;
}

bool isCode(const std::string& title) {
  std::string lower = title;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("code") != std::string::npos;
}

TEST(SyntheticCatalogue, IsTheSameForTheSameSeedOnly) {
  EXPECT_TRUE(sameRows(rowsOf(5000, 9), rowsOf(5000, 9)));
  EXPECT_FALSE(sameRows(rowsOf(5000, 9), rowsOf(5000, 10)));
}

TEST(SyntheticCatalogue, GivesTheFixedTitlesTheirDocumentedSizes) {
  const std::vector<CatalogueRow> rows = rowsOf(100000, 4);
  ASSERT_EQ(rows.size(), 100000U);
  std::map<std::string, std::size_t> byKey;
  std::map<std::string, std::set<std::string>> spellings;
  for (const CatalogueRow& row : rows) {
    if (!row.titre) continue;
    ++byKey[keyOf(*row.titre)];
    spellings[keyOf(*row.titre)].insert(*row.titre);
  }
  const std::string large(tools::kLargeCodeTitle);
  EXPECT_EQ(byKey[keyOf(large)], 1000U);
  EXPECT_EQ(spellings[keyOf(large)], std::set<std::string>{large}) << "no other spelling";
  for (const std::string_view title : tools::kMediumCodeTitles) {
    EXPECT_TRUE(isCode(std::string(title))) << title;
    EXPECT_EQ(byKey[keyOf(std::string(title))], 10U) << title;
    EXPECT_EQ(spellings[keyOf(std::string(title))].size(), 1U) << title;
  }
}

TEST(SyntheticCatalogue, LooksLikeARealCatalogue) {
  const std::vector<CatalogueRow> rows = rowsOf(100000, 4);
  std::set<std::string> titles;
  std::map<std::string, std::set<std::string>> spellings;
  std::size_t nullTitres = 0;
  std::size_t nullReferences = 0;
  std::size_t nullNumarts = 0;
  std::size_t repeatedPairs = 0;
  std::size_t longTitles = 0;
  std::set<std::pair<std::string, std::string>> pairs;  // (title, reference + numart)
  std::set<std::string> references;
  for (const CatalogueRow& row : rows) {
    nullTitres += !row.titre;
    nullReferences += !row.reference;
    nullNumarts += !row.numart;
    if (!row.titre) continue;
    if (titles.insert(*row.titre).second && row.titre->size() > 200) ++longTitles;
    spellings[keyOf(*row.titre)].insert(*row.titre);
    if (row.reference) references.insert(*row.reference);
    const std::string line =
        row.reference.value_or("") + (row.numart ? std::to_string(*row.numart) : "");
    repeatedPairs += !pairs.emplace(*row.titre, line).second;
  }
  EXPECT_GT(titles.size(), 900U);
  EXPECT_LT(titles.size(), 1500U);
  EXPECT_EQ(longTitles, 2U);
  EXPECT_GT(std::count_if(titles.begin(), titles.end(), isCode), 30);
  EXPECT_TRUE(titles.count("Codé")) << "a near miss: not a code title";
  EXPECT_TRUE(std::any_of(spellings.begin(), spellings.end(), [](const auto& entry) {
    return entry.second.size() >= 3;
  })) << "some title in several letter cases";
  EXPECT_GT(nullTitres, 0U);
  EXPECT_GT(nullReferences, 0U);
  EXPECT_GT(nullNumarts, 0U);
  EXPECT_GT(repeatedPairs, 1000U);
  const std::size_t beginsAnother =
      std::count_if(references.begin(), references.end(), [&](const std::string& reference) {
        const auto next = references.upper_bound(reference);
        return next != references.end() && next->starts_with(reference);
      });
  EXPECT_GT(beginsAnother, 100U) << "références that begin others";
  EXPECT_TRUE(std::any_of(references.begin(), references.end(),
                          [](const std::string& r) { return r.find('-') != std::string::npos; }));

  // Stored order is not index order, nor far from it.
  std::size_t ascending = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i - 1].titre && rows[i].titre && keyOf(*rows[i - 1].titre) <= keyOf(*rows[i].titre)) {
      ++ascending;
    }
  }
  EXPECT_LT(ascending, rows.size() * 6 / 10);
}

TEST(GenerateCommand, WritesTheSameBytesTwiceAndRefusesBadWords) {
  TempDir dir;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(tools::runGenerate({dir / "a.mdb", "--rows", "2000", "--seed", "5"}), 0);
  EXPECT_EQ(tools::runGenerate({"--seed", "5", dir / "b.mdb", "--rows", "2000"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("2000 rows") != std::string::npos, true);
  EXPECT_EQ(readFile(dir / "a.mdb"), readFile(dir / "b.mdb"));

  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{dir / "c.mdb", "--rows", "12x"}, "--rows takes a whole number"},
           {{dir / "c.mdb", "--rows", "-3"}, "--rows takes a whole number"},
           {{dir / "c.mdb", "--rows", "2147483648"}, "at most 2147483647"},
           {{dir / "c.mdb", "--rows", "3", "--seed", "s"}, "--seed takes a whole number"},
           {{dir / "c.mdb"}, "usage: orbelind-catalogue generate"},
           {{dir / "a.mdb", "--rows", "3"}, "already there"}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tools::runGenerate(args), 1);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(message), std::string::npos) << errors;
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(tools::runGenerate({dir / "a.mdb", "--rows", "3", "--force"}), 0);
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_NE(readFile(dir / "a.mdb"), readFile(dir / "b.mdb"));
}

}  // namespace
}  // namespace orbelind::testing
