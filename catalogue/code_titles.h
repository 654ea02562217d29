#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/tableliens.h"
#include "jet/database.h"

namespace orbelind::catalogue {

// The code titles of the catalogue: one title for each group of rows of generelien whose titre
// values are equal in ititre's order (letter case, trailing spaces and "ss" for ß aside: one
// key), spelled as the group's first row in that order, when it contains "code" in any letter
// case (c, o, d, e each either case; an accented letter is another letter); in index order; a
// null titre is no title.
//
// What it reads: the leaf pages of ititre in order, telling groups apart by their keys alone; a
// group that goes on onto the next leaf is passed by one seek past its key, which reads at most
// the leaf where the group ends (the cursor keeps the tree's nodes between seeks). A row is read
// only for the first entry of a group, and only when that entry's key could hold "code" (the
// four letters weigh the same in every General-order key that holds them). No table scan: on
// 1 000 000 rows in 3 000 titles it reads about 3 000 of the file's 31 000 pages, and some 40
// rows.
class CodeTitles {
 public:
  // Throws CatalogueError when generelien, ititre or a column is missing.
  explicit CodeTitles(const jet::Database& database);

  // Throws CatalogueError when the file is damaged.
  [[nodiscard]] std::vector<std::string> read();

  // Pages and rows read by the last read().
  [[nodiscard]] std::uint64_t pagesTouched() const { return pagesTouched_; }
  [[nodiscard]] std::uint64_t rowsRead() const { return rowsRead_; }

 private:
  Generelien generelien_;
  std::uint64_t pagesTouched_ = 0;
  std::uint64_t rowsRead_ = 0;
};

// True when `title` holds the letters c, o, d, e in a row, each in either case.
[[nodiscard]] bool containsCode(std::string_view title);

}  // namespace orbelind::catalogue
