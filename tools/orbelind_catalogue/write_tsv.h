#pragma once

// Catalogue rows as tab-separated text, escaped as in PostgreSQL's COPY text format.

#include <cstddef>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "jet/writer/writer.h"

namespace orbelind::tools {

// A line that is not what it should be; the message says what.
class TsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fields of one line (without its line end), escapes undone: \b \f \n \r \t \v, \\, one to
// three octal digits, \x and one or two hex digits, and a backslash before any other character
// stands for that character. A field that is exactly \N is null. Every field must be UTF-8.
[[nodiscard]] std::vector<std::optional<std::string>> parseCopyTextLine(std::string_view line);

// The header line every rows file starts with.
inline constexpr std::string_view kRowsHeader = "titre\tréférence\tnumart";

// Reads the header, then one CatalogueRow a line: titre and référence as text, numart a
// decimal long integer; any may be \N. Lines end with LF or CR LF; a line holding only \.
// ends the data, as in COPY. A line longer than 64 KiB is refused.
class CatalogueTsvReader {
 public:
  explicit CatalogueTsvReader(std::istream& in);

  // The next row, or nullopt at the end. Throws TsvError naming the line.
  std::optional<jet::CatalogueRow> next();

  // The number of the line last read, from 1.
  [[nodiscard]] std::size_t line() const { return line_; }

 private:
  bool readLine(std::string& text);

  std::istream& in_;
  std::size_t line_ = 0;
  bool ended_ = false;
};

}  // namespace orbelind::tools
