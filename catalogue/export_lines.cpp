#include "catalogue/export_lines.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/one_state.h"
#include "jet/index_key.h"

namespace orbelind::catalogue {

namespace {

// Whether the cursor's row is of the title whose upper-cased form is `key`. The rows of a title
// mostly share one spelling, which is upper-cased once.
class TitleTest {
 public:
  explicit TitleTest(std::string key) : key_(std::move(key)) {}

  bool operator()(const TableLiens& tableliens) {
    if (tableliens.eof()) return false;
    titre_.clear();
    if (!tableliens.appendTitre(titre_)) return false;
    if (!known_ || titre_ != lastSpelling_) {
      lastIsKey_ = platform::Text::upper(titre_) == key_;
      std::swap(lastSpelling_, titre_);
      known_ = true;
    }
    return lastIsKey_;
  }

 private:
  std::string key_;
  std::string titre_;
  std::string lastSpelling_;
  bool known_ = false;
  bool lastIsKey_ = false;
};

}  // namespace

std::vector<std::string> exportLines(TableLiens& tableliens, const platform::Text& text,
                                     std::string_view title) {
  return sortedExportLines(text, titleRowLines(tableliens, title));
}

std::vector<std::string> titleRowLines(TableLiens& tableliens, std::string_view title) {
  const std::string key = platform::Text::upper(title);
  // The index ignores letter case, so the title as given seeks where its upper-cased form
  // does whenever both have Windows-1252 spellings; where upper-casing leaves the code page (µ
  // becomes a Greek letter), the title as given still seeks exactly.
  const bool keyIsExact = jet::encodeGeneralTextKey(key, true).exact;
  const std::string_view sought = keyIsExact ? std::string_view(key) : title;
  tableliens.seek(">=", sought);
  std::vector<std::string> spellings;
  const auto gather = [&] {
    // A line with no text names no article: a null field is empty text, and two empty ones
    // give nothing to write.
    std::string line;
    tableliens.appendReference(line);
    tableliens.appendNumart(line);
    if (!line.empty()) spellings.push_back(std::move(line));
  };
  if (!tableliens.noMatch()) {
    if (const auto group = tableliens.titleKey(sought)) {
      // The index files every spelling of the title under one key, in stored order: a walk
      // that stopped at the first other spelling would miss the rows after it. Each row must
      // give that key: one that does not was read while a writer moved it (or the file is
      // damaged), which is no end of the title.
      // Most rows store the bytes of the row before: their titre is decoded and keyed once.
      std::string titre;
      std::vector<std::uint8_t> checked;
      bool anyChecked = false;
      for (; !tableliens.eof() && tableliens.key() == *group; tableliens.moveNext()) {
        const auto stored = tableliens.storedTitre();
        if (!stored) {
          tableliens.mismatch("a row filed under a title in index ititre has no titre");
        }
        if (!anyChecked || !std::ranges::equal(*stored, checked)) {
          titre.clear();
          if (!tableliens.appendTitre(titre)) {
            tableliens.mismatch("a row filed under a title in index ititre has no titre");
          }
          if (tableliens.titleKey(titre).value_or(*group) != *group) {
            tableliens.mismatch("the titre of a row does not give its key in index ititre");
          }
          checked.assign(stored->begin(), stored->end());
          anyChecked = true;
        }
        gather();
      }
    } else {
      TitleTest titleIs(key);
      for (; titleIs(tableliens); tableliens.moveNext())
        gather();
    }
  }
  return spellings;
}

std::vector<std::string> sortedExportLines(const platform::Text& text,
                                           std::vector<std::string> spellings) {
  // Every line's upper-cased form: equal lines have the same one.
  std::vector<std::string> uppers;
  uppers.reserve(spellings.size());
  for (const std::string& line : spellings)
    uppers.push_back(platform::Text::upper(line));
  // Upper-cased forms order as the lines do, and the order is total: equal lines come
  // together, and lines the collation alone calls equal ("A²5" and "A25") come in one order
  // whatever order the rows are in. Of each run of equal lines the first met stays.
  std::vector<std::size_t> order = text.sortedOrder(uppers);
  std::size_t kept = 0;
  for (std::size_t run = 0; run < order.size();) {
    std::size_t first = order[run];
    std::size_t next = run + 1;
    for (; next < order.size() && uppers[order[next]] == uppers[order[run]]; ++next)
      first = std::min(first, order[next]);
    order[kept++] = first;
    run = next;
  }
  order.resize(kept);
  // Their memory serves the lines kept.
  uppers = std::vector<std::string>();
  std::vector<std::string> result;
  result.reserve(order.size());
  for (const std::size_t line : order)
    result.push_back(std::move(spellings[line]));
  return result;
}

std::vector<std::string> exportLinesOfOneState(Basecodes& base, const platform::Text& text,
                                               std::string_view title) {
  return readOneStateThen(
      base, [&](Basecodes& read) { return titleRowLines(read.tableliens(), title); },
      [&](std::vector<std::string> lines) { return sortedExportLines(text, std::move(lines)); });
}

}  // namespace orbelind::catalogue
