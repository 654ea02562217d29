#include "catalogue/export_lines.h"

#include <optional>
#include <unordered_set>

#include "platform/jet/index_key.h"

namespace orbelind::catalogue {

namespace {

bool titleIs(const TableLiens& tableliens, const std::string& key) {
  if (tableliens.eof()) return false;
  const std::optional<std::string> titre = tableliens.titre();
  return titre && platform::Text::upper(*titre) == key;
}

}  // namespace

std::vector<std::string> exportLines(TableLiens& tableliens, const platform::Text& text,
                                     std::string_view title) {
  const std::string key = platform::Text::upper(title);
  // The index ignores letter case, so the title as given seeks where its upper-cased form
  // does whenever both have Windows-1252 spellings; where upper-casing leaves the code page (µ
  // becomes a Greek letter), the title as given still seeks exactly.
  const bool keyIsExact = jet::encodeGeneralTextKey(key, true).exact;
  tableliens.seek(">=", keyIsExact ? std::string_view(key) : title);
  // The first spelling of each line, with its upper-cased form: equal lines have the same.
  std::vector<std::string> spellings;
  std::vector<std::string> uppers;
  std::unordered_set<std::string> seen;
  if (!tableliens.noMatch()) {
    while (titleIs(tableliens, key)) {
      std::optional<std::string> reference = tableliens.reference();
      std::optional<std::string> numart = tableliens.numart();
      if (reference || numart) {
        std::string line = reference.value_or("") + numart.value_or("");
        std::string upper = platform::Text::upper(line);
        if (seen.insert(upper).second) {
          spellings.push_back(std::move(line));
          uppers.push_back(std::move(upper));
        }
      }
      tableliens.moveNext();
    }
  }
  // Upper-cased forms order as the lines do, and lines the collation alone calls equal
  // ("A²5" and "A25") still come in one order whatever order the rows are in.
  std::vector<std::string> result;
  result.reserve(spellings.size());
  for (const std::size_t i : text.sortedOrder(uppers))
    result.push_back(std::move(spellings[i]));
  return result;
}

}  // namespace orbelind::catalogue
