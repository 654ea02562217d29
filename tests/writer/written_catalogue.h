#pragma once

// Catalogues written for the tests, and what other readers should read back from them.

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "jet/writer/writer.h"

namespace orbelind::testing {

// A row as written, with the id the writer gave it.
struct WrittenRow {
  std::int32_t id = 0;
  jet::CatalogueRow row;
};

// Writes `rows` to `path` (a fixed date, so that equal rows give equal bytes) and returns
// them numbered as the writer numbers them.
inline std::vector<WrittenRow> writeCatalogue(const std::string& path,
                                              const std::vector<jet::CatalogueRow>& rows) {
  jet::CatalogueWriter writer(path, {false, 45292.0});
  std::vector<WrittenRow> written;
  for (const jet::CatalogueRow& row : rows) {
    writer.add(row);
    written.push_back({static_cast<std::int32_t>(written.size() + 1), row});
  }
  writer.finish();
  return written;
}

// A row as JSON.stringify gives it, which is what the oracle script prints.
inline std::string jsonString(const std::optional<std::string>& text) {
  if (!text) return "null";
  std::string out = "\"";
  for (const char c : *text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          std::array<char, 8> code{};
          std::snprintf(code.data(), code.size(), "\\u%04x", static_cast<unsigned>(c));
          out += code.data();
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

inline std::string jsonLine(const WrittenRow& written) {
  const jet::CatalogueRow& row = written.row;
  return "{\"id\":" + std::to_string(written.id) + ",\"titre\":" + jsonString(row.titre) +
         ",\"référence\":" + jsonString(row.reference) +
         ",\"numart\":" + (row.numart ? std::to_string(*row.numart) : std::string("null")) + "}";
}

// A row as `mdb-export -H -d '\t' -Q -e -0 '\N'` prints it. mdbtools cannot tell empty text
// from null: it prints both as null.
inline std::string mdbExportLine(const WrittenRow& written) {
  const auto text = [](const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::string("\\N");
    std::string out;
    for (const char c : *value) {
      if (c == '\t') {
        out += "\\t";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\\') {
        out += "\\\\";
      } else {
        out += c;
      }
    }
    return out;
  };
  const jet::CatalogueRow& row = written.row;
  return std::to_string(written.id) + "\t" + text(row.titre) + "\t" + text(row.reference) + "\t" +
         (row.numart ? std::to_string(*row.numart) : std::string("\\N"));
}

// Runs a shell command; its standard output, and its exit status.
struct CommandResult {
  int status = -1;
  std::string output;
};
// Status 127, as a shell gives for a command it cannot find, where the readers it runs
// (mdbtools, node) are Linux tools: the Windows edition has none of them.
inline CommandResult runCommand([[maybe_unused]] const std::string& command) {
  CommandResult result;
#ifdef _WIN32
  result.status = 127;
#else
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 65536> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    result.output.append(buffer.data(), got);
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return result;
}

inline std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace orbelind::testing
