#include "catalogue/export_lines.h"

#include <map>
#include <optional>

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
  // By collation key: the first spelling of each line, in collation order.
  std::map<std::string, std::string> lines;
  if (!tableliens.noMatch()) {
    while (titleIs(tableliens, key)) {
      std::optional<std::string> reference = tableliens.reference();
      std::optional<std::string> numart = tableliens.numart();
      if (reference || numart) {
        std::string line = reference.value_or("") + numart.value_or("");
        lines.try_emplace(text.sortKey(line), std::move(line));
      }
      tableliens.moveNext();
    }
  }
  std::vector<std::string> result;
  result.reserve(lines.size());
  for (auto& entry : lines)
    result.push_back(std::move(entry.second));
  return result;
}

}  // namespace orbelind::catalogue
