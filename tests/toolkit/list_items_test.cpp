#include "platform/list_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace orbelind::platform {
namespace {

// Lines like an export's: shared prefixes, case and accent variants, many repeats.
std::vector<std::string> exportLikeLines(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  const std::vector<std::string> stems = {"ref-", "REF-", "réf-", "Ref-", "a", "A", "é", "e", ""};
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(stems[random() % stems.size()] + std::to_string(random() % (count / 3 + 1)));
  }
  return lines;
}

// Adds and finds, checked against a plain sorted vector with linear searches.
TEST(ListItemsTest, SortedListAgreesWithAStableSortAcrossManyBlocks) {
  const Text text;
  ListItems items(text, /*sorted=*/true);
  std::vector<std::string> reference;
  const std::vector<std::string> lines = exportLikeLines(6000, 7);
  for (const std::string& line : lines) {
    const auto place = std::upper_bound(
        reference.begin(), reference.end(), line,
        [&text](const std::string& a, const std::string& b) { return text.compare(a, b) < 0; });
    const auto expected = static_cast<std::size_t>(place - reference.begin());
    reference.insert(place, line);
    ASSERT_EQ(items.add(line), expected) << line;
  }
  ASSERT_EQ(items.size(), reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i)
    ASSERT_EQ(items.at(i), reference[i]) << i;
  for (const std::string& probe : exportLikeLines(500, 8)) {
    const auto first = std::find_if(reference.begin(), reference.end(), [&](const std::string& s) {
      return text.equalIgnoringCase(s, probe);
    });
    const auto found = items.findExact(probe);
    if (first == reference.end()) {
      EXPECT_FALSE(found) << probe;
    } else {
      EXPECT_EQ(found, static_cast<std::size_t>(first - reference.begin())) << probe;
    }
  }
}

TEST(ListItemsTest, UnsortedListKeepsArrivalOrderAndFindsTheFirstEqual) {
  const Text text;
  ListItems items(text, /*sorted=*/false);
  for (const char* item : {"Code B", "code a", "CODE B", "Code é"})
    items.add(item);
  EXPECT_EQ(items.at(0), "Code B");
  EXPECT_EQ(items.at(3), "Code é");
  EXPECT_EQ(items.findExact("code b"), std::optional<std::size_t>(0));
  EXPECT_EQ(items.findExact("CODE E"), std::nullopt);
  EXPECT_EQ(items.findExact("Code"), std::nullopt);
  items.clear();
  EXPECT_EQ(items.size(), 0U);
  EXPECT_EQ(items.findExact("code a"), std::nullopt);
  items.add("après");
  EXPECT_EQ(items.findExact("APRÈS"), std::optional<std::size_t>(0));
}

// Far beyond 16-bit counts: nothing wraps.
TEST(ListItemsTest, HoldsMoreThan32767Items) {
  const Text text;
  ListItems items(text, /*sorted=*/true);
  auto line = [](int i) {
    std::string digits = std::to_string(i);
    return "L" + std::string(5 - digits.size(), '0') + digits;
  };
  for (int i = 39999; i >= 0; --i)
    items.add(line(i));
  EXPECT_EQ(items.size(), 40000U);
  EXPECT_EQ(items.findExact("l39999"), std::optional<std::size_t>(39999));
  EXPECT_EQ(items.findExact("l32768"), std::optional<std::size_t>(32768));
  EXPECT_EQ(items.at(0), "L00000");
  EXPECT_EQ(items.at(32767), "L32767");
}

}  // namespace
}  // namespace orbelind::platform
