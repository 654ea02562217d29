#include "tools/orbelind_catalogue/read_commands.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/code_titles.h"
#include "catalogue/export_lines.h"
#include "catalogue/one_state.h"
#include "catalogue/tableliens.h"
#include "catalogue/value_text.h"
#include "jet/database.h"
#include "jet/index_key.h"
#include "platform/text.h"

namespace orbelind::tools {

namespace {

// The words of one command: positional arguments, and options with or without a value.
struct Words {
  std::vector<std::string> positional;
  bool keys = false;
  std::optional<std::uint64_t> limit;
};

Words parse(const std::vector<std::string>& args, const std::string& usage, bool takesKeys,
            bool takesLimit) {
  Words words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (takesKeys && word == "--keys") {
      words.keys = true;
    } else if (takesLimit && word == "--limit") {
      std::uint64_t limit = 0;
      if (i + 1 >= args.size()) throw UsageError(usage);
      const std::string& text = args[++i];
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
      if (error != std::errc() || end != text.data() + text.size())
        throw UsageError("--limit takes a whole number, not \"" + text + "\"");
      words.limit = limit;
    } else if (word.size() > 2 && word.starts_with("--")) {
      std::string message = "unknown option " + word;
      message += "\n";
      message += usage;
      throw UsageError(message);
    } else {
      words.positional.push_back(word);
    }
  }
  return words;
}

Words expect(const std::vector<std::string>& args, std::size_t count, const std::string& usage,
             bool takesKeys = false, bool takesLimit = false) {
  Words words = parse(args, usage, takesKeys, takesLimit);
  if (words.positional.size() != count) throw UsageError(usage);
  return words;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

void appendRow(std::string& out, const jet::Row& row, const std::string* key) {
  const jet::TableDefinition& definition = row.definition();
  out += '{';
  for (std::size_t i = 0; i < definition.columns.size(); ++i) {
    if (i != 0) out += ',';
    appendJsonString(out, definition.columns[i].name);
    out += ':';
    appendJsonValue(out, row.value(i));
  }
  if (key != nullptr) {
    if (!definition.columns.empty()) out += ',';
    out += "\"_key\":\"" + *key + "\"";
  }
  out += "}\n";
}

// Walks an index cursor from where it stands, writing at most `limit` rows.
void writeEntries(jet::IndexCursor& cursor, Output& out, bool keys,
                  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
  for (std::uint64_t written = 0; cursor.valid() && written < limit; cursor.next(), ++written) {
    std::string key;
    if (keys) key = hex(cursor.key());
    appendRow(out.buffer(), cursor.row(), keys ? &key : nullptr);
    if (out.buffer().size() >= (1U << 16)) out.flush();
  }
}

template <typename Integer>
Integer parseInteger(const std::string& text, const char* what) {
  Integer value{};
  const char* begin = text.data();
  if (!text.empty() && text[0] == '+') ++begin;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || begin == end)
    throw std::invalid_argument("\"" + text + "\" is not " + what);
  return value;
}

double parseDouble(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    throw std::invalid_argument("\"" + text + "\" is not a number");
  return value;
}

// "12.3456", "-7", "0.5" as ten-thousandths.
std::int64_t parseCurrency(const std::string& text) {
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  std::string decimals = point == std::string::npos ? "" : text.substr(point + 1);
  if (decimals.size() > 4 || whole.empty() || whole == "-" || whole == "+" ||
      decimals.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument("\"" + text + "\" is not an amount with at most 4 decimals");
  decimals.append(4 - decimals.size(), '0');
  const bool negative = whole[0] == '-';
  const auto units = parseInteger<std::int64_t>(whole, "an amount");
  const auto fraction = parseInteger<std::int64_t>(decimals, "an amount");
  if (units > (std::numeric_limits<std::int64_t>::max() - 9999) / 10000 ||
      units < (std::numeric_limits<std::int64_t>::min() + 9999) / 10000)
    throw std::invalid_argument("\"" + text + "\" is out of the currency range");
  return units * 10000 + (negative ? -fraction : fraction);
}

// "YYYY-MM-DDTHH:MM:SS" (or a plain day number) as days since 1899-12-30.
double parseDateTime(const std::string& text) {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  char tail = 0;
  const int fields = std::sscanf(text.c_str(), "%d-%u-%uT%u:%u:%u%c", &year, &month, &day, &hour,
                                 &minute, &second, &tail);
  if (fields != 3 && fields != 6) return parseDouble(text);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    throw std::invalid_argument("\"" + text + "\" is not a date");
  const auto days = static_cast<double>(catalogue::jetDayNumber(year, month, day));
  const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Before the epoch the fraction still counts forward within the day.
  return days < 0 ? days - time : days + time;
}

std::string parseGuid(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == '{' || c == '}' || c == '-') continue;
    digits += c;
  }
  if (digits.size() != 32 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw std::invalid_argument("\"" + text + "\" is not a replication ID");
  std::string bytes(16, '\0');
  for (std::size_t i = 0; i < 16; ++i)
    bytes[i] = static_cast<char>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
  // Stored with its first three fields little-endian.
  std::swap(bytes[0], bytes[3]);
  std::swap(bytes[1], bytes[2]);
  std::swap(bytes[4], bytes[5]);
  std::swap(bytes[6], bytes[7]);
  return bytes;
}

std::string parseBase64(const std::string& text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+') value = 62;
    if (c == '/') value = 63;
    if (c == '=') break;
    if (value < 0) throw std::invalid_argument("\"" + text + "\" is not base64");
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// The key of `value` for the first column of `index`, as the index stores it; `exact` false
// when the encoder is not sure of it.
std::string encodeKey(const jet::TableDefinition& definition, const jet::Index& index,
                      const std::string& value, bool& exact) {
  if (index.columns.empty()) throw std::invalid_argument("index " + index.name + " has no column");
  const jet::Column& column = definition.columns[index.columns.front().column];
  const bool ascending = index.columns.front().ascending;
  exact = true;
  try {
    switch (column.type) {
      case jet::ColumnType::kText:
      case jet::ColumnType::kMemo: {
        jet::TextKey key = jet::encodeGeneralTextKey(value, ascending);
        exact = key.exact && column.sortOrder == 0x0409;
        return std::move(key.bytes);
      }
      case jet::ColumnType::kByte:
        return jet::encodeByteKey(parseInteger<std::uint8_t>(value, "a byte"), ascending);
      case jet::ColumnType::kInteger:
        return jet::encodeIntegerKey(parseInteger<std::int16_t>(value, "an integer"), ascending);
      case jet::ColumnType::kLong:
        return jet::encodeLongKey(parseInteger<std::int32_t>(value, "a long integer"), ascending);
      case jet::ColumnType::kCurrency:
        return jet::encodeCurrencyKey(parseCurrency(value), ascending);
      case jet::ColumnType::kSingle:
        return jet::encodeSingleKey(static_cast<float>(parseDouble(value)), ascending);
      case jet::ColumnType::kDouble:
        return jet::encodeDoubleKey(parseDouble(value), ascending);
      case jet::ColumnType::kDateTime:
        return jet::encodeDoubleKey(parseDateTime(value), ascending);
      case jet::ColumnType::kBoolean:
        if (value != "true" && value != "false")
          throw std::invalid_argument("\"" + value + "\" is not true or false");
        return jet::encodeBooleanKey(value == "true", ascending);
      case jet::ColumnType::kReplicationId:
        return jet::encodeGuidKey(parseGuid(value), ascending);
      case jet::ColumnType::kBinary:
        return jet::encodeBinaryKey(parseBase64(value), ascending);
      default:
        break;
    }
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("column " + column.name + ": " + e.what());
  } catch (const std::out_of_range& e) {
    throw std::runtime_error("column " + column.name + ": " + e.what());
  }
  throw std::runtime_error("column " + column.name + ": its type (" + columnTypeName(column) +
                           ") has no index keys");
}

const jet::Index& findIndex(const jet::Table& table, const std::string& name) {
  const auto position = table.definition().findIndex(name);
  if (!position) throw std::runtime_error("table " + table.name() + " has no index " + name);
  return table.definition().indexes[*position];
}

}  // namespace

void runTables(const std::vector<std::string>& args, Output& out) {
  const Words words = expect(args, 1, "usage: orbelind-catalogue tables FILE");
  const jet::Database database = jet::Database::open(words.positional[0]);
  for (const std::string& name : database.tableNames())
    out.line(name);
}

void runSchema(const std::vector<std::string>& args, Output& out) {
  const Words words = expect(args, 2, "usage: orbelind-catalogue schema FILE TABLE");
  const jet::Database database = jet::Database::open(words.positional[0]);
  const jet::Table table = database.table(words.positional[1]);
  const jet::TableDefinition& definition = table.definition();
  std::string& json = out.buffer();
  json += "{\"table\":";
  appendJsonString(json, definition.name);
  json += ",\"rows\":" + std::to_string(definition.rowCount) + ",\"columns\":[";
  for (std::size_t i = 0; i < definition.columns.size(); ++i) {
    const jet::Column& column = definition.columns[i];
    if (i != 0) json += ',';
    json += "{\"name\":";
    appendJsonString(json, column.name);
    json += ",\"type\":";
    appendJsonString(json, columnTypeName(column));
    json += ",\"size\":" + std::to_string(column.length) + "}";
  }
  json += "],\"indexes\":[";
  for (std::size_t i = 0; i < definition.indexes.size(); ++i) {
    const jet::Index& index = definition.indexes[i];
    if (i != 0) json += ',';
    json += "{\"name\":";
    appendJsonString(json, index.name);
    json += ",\"columns\":[";
    for (std::size_t c = 0; c < index.columns.size(); ++c) {
      if (c != 0) json += ',';
      json += "{\"name\":";
      appendJsonString(json, definition.columns[index.columns[c].column].name);
      json += std::string(",\"order\":\"") +
              (index.columns[c].ascending ? "ascending" : "descending") + "\"}";
    }
    json += std::string("],\"unique\":") + (index.isUnique() ? "true" : "false") +
            ",\"primary\":" + (index.isPrimary() ? "true" : "false") +
            ",\"ignoreNulls\":" + (index.ignoresNulls() ? "true" : "false") + "}";
  }
  json += "]}\n";
}

void runRows(const std::vector<std::string>& args, Output& out) {
  const Words words = expect(args, 2, "usage: orbelind-catalogue rows FILE TABLE");
  const jet::Database database = jet::Database::open(words.positional[0]);
  const jet::Table table = database.table(words.positional[1]);
  for (jet::TableCursor rows = table.scan(); rows.valid(); rows.next()) {
    appendRow(out.buffer(), rows.row(), nullptr);
    if (out.buffer().size() >= (1U << 16)) out.flush();
  }
}

void runIndex(const std::vector<std::string>& args, Output& out) {
  const Words words =
      expect(args, 3, "usage: orbelind-catalogue index FILE TABLE INDEX [--keys]", true);
  const jet::Database database = jet::Database::open(words.positional[0]);
  const jet::Table table = database.table(words.positional[1]);
  jet::IndexCursor cursor = table.index(words.positional[2]);
  cursor.seekToFirst();
  writeEntries(cursor, out, words.keys);
}

void runSeek(const std::vector<std::string>& args, Output& out) {
  const Words words = expect(
      args, 4, "usage: orbelind-catalogue seek FILE TABLE INDEX VALUE [--limit N]", false, true);
  const jet::Database database = jet::Database::open(words.positional[0]);
  const jet::Table table = database.table(words.positional[1]);
  const jet::Index& index = findIndex(table, words.positional[2]);
  jet::IndexCursor cursor = table.index(index.name);
  const jet::Column& column = table.definition().columns.at(index.columns.at(0).column);
  if (column.isText()) {
    // The engine's text seek knows what to do when the key is not certain.
    cursor.seekText(words.positional[3]);
  } else {
    bool exact = true;
    cursor.seek(encodeKey(table.definition(), index, words.positional[3], exact));
  }
  writeEntries(cursor, out, false, words.limit.value_or(std::numeric_limits<std::uint64_t>::max()));
}

void runKey(const std::vector<std::string>& args, Output& out) {
  const Words words = expect(args, 4, "usage: orbelind-catalogue key FILE TABLE INDEX VALUE");
  const jet::Database database = jet::Database::open(words.positional[0]);
  const jet::Table table = database.table(words.positional[1]);
  const jet::Index& index = findIndex(table, words.positional[2]);
  bool exact = true;
  const std::string key = encodeKey(table.definition(), index, words.positional[3], exact);
  out.line(hex(key));
  if (!exact) {
    std::fputs(
        "orbelind-catalogue: some character's code is not certain; the key may differ "
        "from the engine's\n",
        stderr);
  }
}

void runCodes(const std::vector<std::string>& args, Output& out) {
  const Words words = expect(args, 1, "usage: orbelind-catalogue codes FILE");
  // One state of a catalogue the host may be writing, as the window reads it.
  const std::unique_ptr<catalogue::Basecodes> base = catalogue::openCatalogue(words.positional[0]);
  const std::vector<std::string> titles = catalogue::readOneState(
      *base,
      [](catalogue::Basecodes& read) { return catalogue::CodeTitles(read.database()).read(); });
  for (const std::string& title : titles)
    out.line(title);
}

void runExport(const std::vector<std::string>& args, Output& out) {
  const Words words = expect(args, 2, "usage: orbelind-catalogue export FILE TITLE");
  const std::unique_ptr<catalogue::Basecodes> base = catalogue::openCatalogue(words.positional[0]);
  const platform::Text text;
  const std::vector<std::string> lines =
      catalogue::exportLinesOfOneState(*base, text, words.positional[1]);
  for (const std::string& line : lines)
    out.line(line);
}

}  // namespace orbelind::tools
