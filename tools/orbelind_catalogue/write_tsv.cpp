#include "tools/orbelind_catalogue/write_tsv.h"

#include <charconv>
#include <cstdint>

namespace orbelind::tools {
namespace {

bool isOctal(char c) {
  return c >= '0' && c <= '7';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
      code = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      code = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      code = byte & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::vector<std::optional<std::string>> parseCopyTextLine(std::string_view line) {
  // One pass, as COPY reads: a backslash takes the next character whatever it is (a tab
  // included), an unescaped tab ends the field. \N is null only as the whole raw field.
  std::vector<std::optional<std::string>> fields;
  std::string value;
  std::size_t start = 0;
  const auto endField = [&](std::size_t end) {
    if (line.substr(start, end - start) == "\\N") {
      fields.emplace_back(std::nullopt);
    } else if (!isUtf8(value)) {
      throw TsvError("field " + std::to_string(fields.size() + 1) + " is not UTF-8 text");
    } else {
      fields.emplace_back(std::move(value));
    }
    value.clear();
    start = end + 1;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      endField(i);
      continue;
    }
    if (c != '\\') {
      value.push_back(c);
      continue;
    }
    if (++i == line.size()) throw TsvError("a backslash ends the line");
    const char escaped = line[i];
    switch (escaped) {
      case 'b':
        value.push_back('\b');
        break;
      case 'f':
        value.push_back('\f');
        break;
      case 'n':
        value.push_back('\n');
        break;
      case 'r':
        value.push_back('\r');
        break;
      case 't':
        value.push_back('\t');
        break;
      case 'v':
        value.push_back('\v');
        break;
      case 'x': {
        int code = 0;
        int digits = 0;
        while (digits < 2 && i + 1 < line.size() && hexValue(line[i + 1]) >= 0) {
          code = code * 16 + hexValue(line[++i]);
          ++digits;
        }
        // Without a hex digit, \x is a plain x.
        value.push_back(digits == 0 ? 'x' : static_cast<char>(code));
        break;
      }
      default:
        if (isOctal(escaped)) {
          int code = escaped - '0';
          for (int digits = 1; digits < 3 && i + 1 < line.size() && isOctal(line[i + 1]);
               ++digits) {
            code = code * 8 + (line[++i] - '0');
          }
          value.push_back(static_cast<char>(code & 0xFF));
        } else {
          value.push_back(escaped);
        }
    }
  }
  endField(line.size());
  return fields;
}

CatalogueTsvReader::CatalogueTsvReader(std::istream& in) : in_(in) {
  std::string header;
  if (!readLine(header)) {
    throw TsvError("line 1: the file is empty; it must start with titre<TAB>référence<TAB>numart");
  }
  // A byte order mark is no part of the header.
  if (header.starts_with("\xEF\xBB\xBF")) header.erase(0, 3);
  if (header != kRowsHeader) {
    throw TsvError("line 1: the header must be titre<TAB>référence<TAB>numart");
  }
}

bool CatalogueTsvReader::readLine(std::string& text) {
  text.clear();
  if (ended_) return false;
  // A row, escaped at its most, takes a few kilobytes: a longer line is no rows file, and is
  // not read into memory whole.
  constexpr std::size_t kLongestLine = std::size_t{64} * 1024;
  std::streambuf& bytes = *in_.rdbuf();
  int c = bytes.sbumpc();
  if (c == std::char_traits<char>::eof()) return false;
  ++line_;
  for (; c != std::char_traits<char>::eof() && c != '\n'; c = bytes.sbumpc()) {
    if (text.size() == kLongestLine) {
      throw TsvError("line " + std::to_string(line_) + ": longer than " +
                     std::to_string(kLongestLine) + " bytes");
    }
    text.push_back(static_cast<char>(c));
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return true;
}

std::optional<jet::CatalogueRow> CatalogueTsvReader::next() {
  std::string text;
  if (!readLine(text)) return std::nullopt;
  if (text == "\\.") {
    ended_ = true;
    return std::nullopt;
  }
  const std::string where = "line " + std::to_string(line_) + ": ";
  if (text.find('\r') != std::string::npos) {
    throw TsvError(where + "a carriage return in a value must be written \\r");
  }
  std::vector<std::optional<std::string>> fields;
  try {
    fields = parseCopyTextLine(text);
  } catch (const TsvError& e) {
    throw TsvError(where + e.what());
  }
  if (fields.size() != 3) {
    throw TsvError(where + std::to_string(fields.size()) +
                   (fields.size() == 1 ? " field" : " fields") +
                   ", expected 3 (titre, référence, numart)");
  }
  jet::CatalogueRow row{std::move(fields[0]), std::move(fields[1]), std::nullopt};
  if (fields[2]) {
    const std::string& number = *fields[2];
    std::int32_t value = 0;
    const char* first = number.data();
    const char* last = number.data() + number.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (number.empty() || error != std::errc() || end != last) {
      throw TsvError(where + "numart \"" + number + "\" is not a long integer (or \\N)");
    }
    row.numart = value;
  }
  return row;
}

}  // namespace orbelind::tools
