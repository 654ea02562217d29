// Benchmarks of what the program reads from a catalogue, and of the writer that makes the test
// catalogues. Every figure comes with the pages the engine read for it (a page is 2 KiB in
// Jet 3), so that a read that stays O(log n + k) and one that is O(n) tell themselves apart as
// the table grows.
//
// The catalogues are the writer's synthetic ones (seed 1) of 10 000, 100 000 and 1 000 000
// rows (5 000 000 for the seeks), made by `orbelind-catalogue generate` into the data folder on
// first use and kept there (ORBELIND_BENCH_DATA overrides the folder; bench/compare uses the same
// files).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "catalogue/code_titles.h"
#include "catalogue/export_lines.h"
#include "catalogue/tableliens.h"
#include "jet/database.h"
#include "jet/writer/writer.h"
#include "platform/text.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace {

using namespace orbelind;
namespace fs = std::filesystem;

constexpr std::int64_t kSizes[] = {10'000, 100'000, 1'000'000};
constexpr std::int64_t kSeed = 1;
constexpr std::int64_t kSeekRows = 5'000'000;

fs::path dataFolder() {
  if (const char* folder = std::getenv("ORBELIND_BENCH_DATA"); folder != nullptr && *folder != 0)
    return folder;
  return ORBELIND_BENCH_DATA_DIR;
}

fs::path catalogueName(std::int64_t rows) {
  return dataFolder() / ("generelien-" + std::to_string(rows) + ".dat");
}

// Runs the catalogue tool with `args`; true when it exits 0.
bool runTool(std::vector<std::string> args) {
  args.insert(args.begin(), ORBELIND_CATALOGUE_TOOL);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The cached catalogue of `rows` rows, made when missing or older than the tool that makes it
// (the synthetic rows may change with the tool). The writer renames a complete file into
// place, so a file present is a whole one.
fs::path cataloguePath(std::int64_t rows) {
  fs::path path = catalogueName(rows);
  if (fs::exists(path) &&
      fs::last_write_time(path) >= fs::last_write_time(ORBELIND_CATALOGUE_TOOL)) {
    return path;
  }
  fs::create_directories(path.parent_path());
  std::fprintf(stderr, "making %s ...\n", path.c_str());
  if (!runTool({"generate", path.string(), "--rows", std::to_string(rows), "--seed",
                std::to_string(kSeed), "--force"})) {
    throw std::runtime_error("orbelind-catalogue generate failed for " + path.string());
  }
  return path;
}

// A code title of the catalogue and how many rows are filed under it.
struct Code {
  std::string title;
  std::int64_t rows = 0;
};

// The code whose row count is nearest `target` (on a logarithmic scale), from one walk of
// ititre: rows whose keys are equal belong to one title, as the export gathers them.
Code codeNear(const fs::path& path, std::int64_t target) {
  const jet::Database db = jet::Database::open(path.string());
  const catalogue::Generelien generelien(db);
  jet::IndexCursor cursor = generelien.table.indexAt(generelien.ititre);
  std::optional<Code> best;
  std::optional<Code> group;
  std::string groupKey;
  const auto consider = [&] {
    if (!group || !catalogue::containsCode(group->title)) return;
    const auto distance = [target](std::int64_t n) {
      return std::abs(std::log(static_cast<double>(n) / static_cast<double>(target)));
    };
    if (!best || distance(group->rows) < distance(best->rows)) best = group;
  };
  for (cursor.seekToFirst(); cursor.valid(); cursor.next()) {
    if (group && cursor.key() == groupKey) {
      ++group->rows;
      continue;
    }
    consider();
    groupKey.assign(cursor.key());
    const jet::Value value = cursor.row().value(generelien.titre);
    const auto* title = std::get_if<std::string>(&value);
    group = Code{title != nullptr ? *title : std::string(), 1};
  }
  consider();
  if (!best) throw std::runtime_error(path.string() + " holds no code title");
  return *best;
}

void setPages(benchmark::State& state, std::uint64_t pages, std::uint32_t pageSize,
              std::uint32_t pageCount) {
  const auto perIteration = static_cast<double>(pages) / static_cast<double>(state.iterations());
  state.counters["pages"] = perIteration;
  state.counters["bytes_read"] = benchmark::Counter(
      perIteration * pageSize, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["file_pages"] = pageCount;
}

// Opening as the program does at start: the database, then the cursor on generelien by ititre.
void benchOpen(benchmark::State& state, const fs::path& path) {
  std::uint64_t pages = 0;
  std::uint32_t pageSize = 0;
  std::uint32_t pageCount = 0;
  while (state.KeepRunning()) {
    const jet::Database db = jet::Database::open(path.string());
    const catalogue::TableLiens tableliens(db);
    benchmark::DoNotOptimize(tableliens.eof());
    pages += db.pagesTouched();
    pageSize = db.format().pageSize;
    pageCount = db.pageCount();
  }
  setPages(state, pages, pageSize, pageCount);
}

void benchCodeTitles(benchmark::State& state, const fs::path& path) {
  const jet::Database db = jet::Database::open(path.string());
  std::uint64_t pages = 0;
  std::uint64_t rowsRead = 0;
  std::size_t titles = 0;
  while (state.KeepRunning()) {
    catalogue::CodeTitles codes(db);
    const std::vector<std::string> found = codes.read();
    titles = found.size();
    pages += codes.pagesTouched();
    rowsRead = codes.rowsRead();
  }
  setPages(state, pages, db.format().pageSize, db.pageCount());
  state.counters["titles"] = static_cast<double>(titles);
  state.counters["rows_read"] = static_cast<double>(rowsRead);
}

// The seek, the walk and the line work of one export, without the window and the file.
void benchExport(benchmark::State& state, const fs::path& path, const Code& code) {
  const jet::Database db = jet::Database::open(path.string());
  const platform::Text text;
  catalogue::TableLiens tableliens(db);
  std::uint64_t pages = 0;
  std::size_t lines = 0;
  while (state.KeepRunning()) {
    const std::uint64_t before = db.pagesTouched();
    const std::vector<std::string> exported = catalogue::exportLines(tableliens, text, code.title);
    pages += db.pagesTouched() - before;
    lines = exported.size();
  }
  setPages(state, pages, db.format().pageSize, db.pageCount());
  state.counters["rows"] = static_cast<double>(code.rows);
  state.counters["lines"] = static_cast<double>(lines);
}

// Every row of `path` in stored order, as the writer takes them.
std::vector<jet::CatalogueRow> rowsOf(const fs::path& path) {
  const jet::Database db = jet::Database::open(path.string());
  const catalogue::Generelien generelien(db);
  std::vector<jet::CatalogueRow> rows;
  const auto text = [](const jet::Value& value) -> std::optional<std::string> {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    return std::nullopt;
  };
  for (jet::TableCursor cursor = generelien.table.scan(); cursor.valid(); cursor.next()) {
    const jet::Row& row = cursor.row();
    const jet::Value numart = row.value(generelien.numart);
    const auto* number = std::get_if<std::int32_t>(&numart);
    rows.push_back({text(row.value(generelien.titre)), text(row.value(generelien.reference)),
                    number != nullptr ? std::optional<std::int32_t>(*number) : std::nullopt});
  }
  return rows;
}

// The writer alone: the rows of a generated catalogue, already in memory, written again.
void benchWriter(benchmark::State& state, const fs::path& path) {
  const std::vector<jet::CatalogueRow> rows = rowsOf(path);
  const fs::path target = dataFolder() / ("written-" + std::to_string(rows.size()) + ".dat");
  std::uintmax_t bytes = 0;
  while (state.KeepRunning()) {
    jet::CatalogueWriter writer(target.string(), {.replaceExisting = true, .createdAt = 0.0});
    for (const jet::CatalogueRow& row : rows)
      writer.add(row);
    writer.finish();
    state.PauseTiming();
    bytes = fs::file_size(target);
    state.ResumeTiming();
  }
  std::error_code ignored;
  fs::remove(target, ignored);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["file_bytes"] = benchmark::Counter(
      static_cast<double>(bytes), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

// One seek of a favourite's title from a new cursor, as the export makes it: the title is a
// text of the program's, not of the catalogue, and may be one no key holds exactly.
void benchSeek(benchmark::State& state, const fs::path& path, const std::string& title) {
  const jet::Database db = jet::Database::open(path.string());
  const catalogue::Generelien generelien(db);
  std::uint64_t pages = 0;
  while (state.KeepRunning()) {
    jet::IndexCursor cursor = generelien.table.indexAt(generelien.ititre);
    benchmark::DoNotOptimize(cursor.seekText(title));
    pages += cursor.pagesTouched();
  }
  setPages(state, pages, db.format().pageSize, db.pageCount());
}

std::string label(std::int64_t rows) {
  return "rows:" + std::to_string(rows);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    for (const std::int64_t rows : kSizes) {
      const fs::path path = cataloguePath(rows);
      const Code small = codeNear(path, 100);
      const Code large = codeNear(path, 10'000);
      std::fprintf(stderr, "%s: code of %lld rows \"%s\", code of %lld rows \"%s\"\n",
                   path.filename().c_str(), static_cast<long long>(small.rows), small.title.c_str(),
                   static_cast<long long>(large.rows), large.title.c_str());
      benchmark::RegisterBenchmark(("open/" + label(rows)).c_str(), benchOpen, path)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("code_titles/" + label(rows)).c_str(), benchCodeTitles, path)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("export_100/" + label(rows)).c_str(), benchExport, path, small)
          ->Unit(benchmark::kMicrosecond);
      if (large.title != small.title) {
        benchmark::RegisterBenchmark(("export_10000/" + label(rows)).c_str(), benchExport, path,
                                     large)
            ->Unit(benchmark::kMicrosecond);
      }
      benchmark::RegisterBenchmark(("writer/" + label(rows)).c_str(), benchWriter, path)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    // The seeks whose keys cannot be exact, beside one that is: a title far longer than a key
    // holds, one led by a character Windows-1252 lacks, and titles with the two characters it
    // holds whose codes no engine-written index shows (NUL and U+001A), first and further on.
    const fs::path large = cataloguePath(kSeekRows);
    const std::pair<const char*, std::string> seeks[] = {
        {"code_fournisseur", "Code fournisseur"},
        {"long_title", std::string(100'000, 'C')},
        {"omega", "\u03A9 Code fournisseur"},
        {"nul", std::string("\0Code fournisseur", 17)},
        {"u001a",
         "\x1A"
         "Code fournisseur"},
        {"code_u001a",
         "Code\x1A"
         "fournisseur"}};
    for (const auto& [name, title] : seeks) {
      benchmark::RegisterBenchmark(("seek_" + std::string(name) + "/" + label(kSeekRows)).c_str(),
                                   benchSeek, large, title)
          ->Unit(benchmark::kMicrosecond);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orbelind-bench: %s\n", error.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
