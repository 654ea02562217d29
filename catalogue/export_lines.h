#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/tableliens.h"
#include "platform/text.h"

namespace orbelind::catalogue {

class Basecodes;

// The export lines of one title, in the order the selection file holds them from its third
// line on:
//   - the rows are those of one Seek(">=") of `tableliens` and the forward walk after it over
//     the rows ititre files under the title's key: the title's rows in the engine's own
//     equality of titles, the one the code titles are grouped by, where letter case, trailing
//     spaces and the letters that expand ("ß" for "ss") do not count; when that key is not
//     known for certain, while the upper-cased titre equals the upper-cased title (the text
//     service's simple upper-casing); never a scan;
//   - a row gives its référence text followed by its numart text, a null field counting as
//     empty text; a row whose line is empty gives none;
//   - a line equal to one already collected, letter case aside (the same upper-cased form), is
//     dropped: the first spelling met stays;
//   - the lines are sorted in the text service's collation.
// O(log n + k log k) for k rows of the title among n. Leaves the cursor past the title's rows.
[[nodiscard]] std::vector<std::string> exportLines(TableLiens& tableliens,
                                                   const platform::Text& text,
                                                   std::string_view title);

// exportLines in two steps: the lines of the title's rows, as the walk meets them, then those
// lines as exportLines gives them (duplicates dropped, sorted), which reads no catalogue.
[[nodiscard]] std::vector<std::string> titleRowLines(TableLiens& tableliens,
                                                     std::string_view title);
[[nodiscard]] std::vector<std::string> sortedExportLines(const platform::Text& text,
                                                         std::vector<std::string> lines);

// exportLines of the title on one state of the catalogue `base` (readOneStateThen): the lines
// are sorted while the pages read are read again, and go out only once those passed. Throws
// CatalogueError, CatalogueError::changingFile() for a file that keeps changing.
[[nodiscard]] std::vector<std::string> exportLinesOfOneState(Basecodes& base,
                                                             const platform::Text& text,
                                                             std::string_view title);

}  // namespace orbelind::catalogue
