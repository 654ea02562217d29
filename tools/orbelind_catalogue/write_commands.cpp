#include "tools/orbelind_catalogue/write_commands.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>

#include "jet/writer/writer.h"
#include "tools/orbelind_catalogue/write_synthetic.h"
#include "tools/orbelind_catalogue/write_tsv.h"

namespace orbelind::tools {
namespace {

constexpr const char* kCreateUsage =
    "usage: orbelind-catalogue create FILE --from ROWS.tsv [--deleted-rows] [--force]";
constexpr const char* kGenerateUsage =
    "usage: orbelind-catalogue generate FILE --rows N [--seed S] [--deleted-rows] [--force]";

// Ids are long integers. Long before that, the writer refuses what passes the 1 GB a Jet 3
// file holds, as it does for create.
constexpr std::uint64_t kMostRows = std::numeric_limits<std::int32_t>::max();

class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Words {
  std::optional<std::string> file;
  std::optional<std::string> from;
  std::optional<std::string> rows;
  std::optional<std::string> seed;
  bool force = false;
  bool deletedRows = false;
};

Words parse(const std::vector<std::string>& args, const char* usage, bool generate) {
  Words words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw CommandError(word + " needs a value\n" + usage);
      return args[++i];
    };
    if (word == "--force") {
      words.force = true;
    } else if (word == "--deleted-rows") {
      words.deletedRows = true;
    } else if (!generate && word == "--from") {
      words.from = value();
    } else if (generate && word == "--rows") {
      words.rows = value();
    } else if (generate && word == "--seed") {
      words.seed = value();
    } else if (word.size() > 1 && word.starts_with("-")) {
      throw CommandError("unknown option " + word + "\n" + usage);
    } else if (!words.file) {
      words.file = word;
    } else {
      throw CommandError(std::string("one FILE only\n") + usage);
    }
  }
  if (!words.file || (!generate && !words.from) || (generate && !words.rows)) {
    throw CommandError(usage);
  }
  return words;
}

std::uint64_t wholeNumber(const std::string& option, const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw CommandError(option + " takes a whole number, not \"" + text + "\"");
  }
  return value;
}

int fail(const char* command, const std::string& message) {
  std::fprintf(stderr, "orbelind-catalogue %s: %s\n", command, message.c_str());
  return 1;
}

void report(const jet::CatalogueWriter& writer, const std::string& file) {
  std::printf("%s: %u rows\n", file.c_str(), writer.rowCount());
}

}  // namespace

int runCreate(const std::vector<std::string>& args) {
  try {
    const Words words = parse(args, kCreateUsage, false);
    std::ifstream in(*words.from, std::ios::binary);
    if (!in) throw CommandError("cannot read " + *words.from);
    std::optional<CatalogueTsvReader> reader;
    try {
      reader.emplace(in);
    } catch (const TsvError& e) {
      throw CommandError(*words.from + " " + e.what());
    }
    jet::CatalogueWriter writer(*words.file, {words.force, jet::oleDateNow(), words.deletedRows});
    try {
      while (const std::optional<jet::CatalogueRow> row = reader->next())
        writer.add(*row);
    } catch (const TsvError& e) {
      throw CommandError(*words.from + " " + e.what());
    } catch (const jet::WriteError& e) {
      throw CommandError(*words.from + " line " + std::to_string(reader->line()) + ": " + e.what());
    }
    writer.finish();
    report(writer, *words.file);
    return 0;
  } catch (const std::exception& e) {
    return fail("create", e.what());
  }
}

int runGenerate(const std::vector<std::string>& args) {
  try {
    const Words words = parse(args, kGenerateUsage, true);
    const std::uint64_t rows = wholeNumber("--rows", *words.rows);
    if (rows > kMostRows) {
      throw CommandError("--rows takes at most " + std::to_string(kMostRows) +
                         " (a Jet 3 file holds at most 1 GB, about 17 million generated rows)");
    }
    const std::uint64_t seed = words.seed ? wholeNumber("--seed", *words.seed) : 1;
    SyntheticCatalogue catalogue(static_cast<std::uint32_t>(rows), seed);
    // A fixed date: the same rows and seed give the same bytes.
    constexpr double kFirstOfJanuary2024 = 45292.0;
    jet::CatalogueWriter writer(*words.file, {words.force, kFirstOfJanuary2024, words.deletedRows});
    while (const std::optional<jet::CatalogueRow> row = catalogue.next())
      writer.add(*row);
    writer.finish();
    report(writer, *words.file);
    return 0;
  } catch (const std::exception& e) {
    return fail("generate", e.what());
  }
}

}  // namespace orbelind::tools
