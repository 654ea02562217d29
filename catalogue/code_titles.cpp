#include "catalogue/code_titles.h"

#include "catalogue/catalogue_error.h"
#include "catalogue/value_text.h"
#include "jet/format.h"

namespace orbelind::catalogue {

namespace {

// The General-order weights of c, o, d and e; each of the four letters, in either case and
// unaccented, gives exactly its one weight, so a title holding "code" has a key holding these
// bytes in a row (a descending index stores them inverted). The converse does not hold (the
// accent marks after the weights may form the same bytes), so a match is only a candidate.
constexpr std::string_view kCodeWeights = "\x62\x72\x64\x66";
constexpr std::string_view kCodeWeightsInverted = "\x9D\x8D\x9B\x99";

bool isNullKey(std::string_view key) {
  return key.size() == 1 && (static_cast<std::uint8_t>(key[0]) == jet::kEntryAscendingNull ||
                             static_cast<std::uint8_t>(key[0]) == jet::kEntryDescendingNull);
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool containsCode(std::string_view title) {
  // Bytes of UTF-8 sequences are never ASCII, so a byte search finds only the letters.
  for (std::size_t i = 0; i + 4 <= title.size(); ++i) {
    if (lower(title[i]) == 'c' && lower(title[i + 1]) == 'o' && lower(title[i + 2]) == 'd' &&
        lower(title[i + 3]) == 'e')
      return true;
  }
  return false;
}

CodeTitles::CodeTitles(const jet::Database& database) : generelien_(database) {}

std::vector<std::string> CodeTitles::read() {
  std::vector<std::string> titles;
  rowsRead_ = 0;
  try {
    jet::IndexCursor cursor = generelien_.table.indexAt(generelien_.ititre);
    const std::uint64_t tableBefore = generelien_.table.pagesTouched();
    const std::string_view weights =
        cursor.index().columns.front().ascending ? kCodeWeights : kCodeWeightsInverted;
    std::string group;  // the key of the current group
    bool first = true;
    // The rows of the groups to read, a batch at a time: their pages lie all over the file, and
    // a share serves many reads at once.
    constexpr std::size_t kRowsAtOnce = 64;
    struct Found {
      jet::RowId row;
      std::uint32_t leaf;
      std::string key;  // of the group
    };
    std::vector<Found> found;
    found.reserve(kRowsAtOnce);
    std::vector<jet::RowId> ids;
    const auto readFound = [&] {
      ids.clear();
      for (const Found& each : found)
        ids.push_back(each.row);
      generelien_.table.expectRows(ids);
      for (const Found& each : found) {
        ++rowsRead_;
        const jet::Value value =
            generelien_.table.row(each.row, each.leaf).value(generelien_.titre);
        const auto* title = std::get_if<std::string>(&value);
        // A row that does not give its entry's key was read while a writer moved it, or the
        // file is damaged: its titre would be another group's.
        if (title == nullptr || keyOfTitre(generelien_, *title).value_or(each.key) != each.key) {
          throw jet::JetError(generelien_.file, each.row.page,
                              "the titre of a row does not give its key in index ititre");
        }
        if (containsCode(*title)) titles.push_back(*title);
      }
      found.clear();
    };
    for (cursor.seekToFirst(); cursor.valid();) {
      const std::string_view key = cursor.key();
      if (!first && key == group) {
        // The group goes on onto another leaf. General-order text keys are never the beginning
        // of another key, so the group's key followed by 0xFF comes after all its entries and
        // before every other key above it: one seek passes the rest of the group, reading at
        // most the leaf where it ends, as the cursor keeps the tree's nodes between seeks.
        if (generelien_.generalKeys) {
          cursor.seek(group + '\xFF');
        } else {
          cursor.skipRepeats();
        }
        continue;
      }
      first = false;
      group.assign(key);
      if (!isNullKey(key) &&
          (!generelien_.generalKeys || key.find(weights) != std::string_view::npos)) {
        found.push_back({cursor.rowId(), cursor.leafPage(), group});
        if (found.size() == kRowsAtOnce) readFound();
      }
      cursor.skipRepeats();
    }
    readFound();
    pagesTouched_ = cursor.pagesTouched() + generelien_.table.pagesTouched() - tableBefore;
  } catch (const jet::JetError& e) {
    throw CatalogueError(e);
  }
  return titles;
}

}  // namespace orbelind::catalogue
