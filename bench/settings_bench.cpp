// Benchmarks of the settings store with many stored favourites: what a start-up reads (NB, then
// CODE1 to CODEn, each a get) and what the return to the page "Liste des codes" writes: one put
// per favourite, then NB, each a whole rewrite of the file made durable, or all in one putAll.
//
// Each run works on a settings file of its own in a fresh temporary folder.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/ouvrirbase.h"
#include "platform/settings_store.h"
#include "startup/settings_keys.h"

namespace {

using namespace orbelind;
namespace fs = std::filesystem;
namespace keys = startup::keys;

std::string favourite(std::int64_t i) {
  return "Code favori " + std::to_string(i);
}

// A folder of its own, removed at the end.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "orbelind-settings-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The file as a run that stored `count` favourites leaves it.
void writeFavourites(const fs::path& configHome, std::int64_t count) {
  fs::create_directories(configHome / "QUILVANE");
  std::ofstream out(configHome / "QUILVANE" / "settings.ini", std::ios::binary);
  out << "[BASE]\nAPPLICATION=/opt/quilvane/\n[ORBELINDE]\nVERSION=1.0.4\nNB=" << count << "\n";
  for (std::int64_t i = 1; i <= count; ++i)
    out << "CODE" << i << "=" << favourite(i) << "\n";
}

// The start-up's reads: a fresh store, as a new run has.
void startupReads(benchmark::State& state) {
  const Folder folder;
  writeFavourites(folder.path(), state.range(0));
  std::size_t read = 0;
  for (auto _ : state) {
    const auto store = platform::makeFileSettingsStore(folder.path());
    read = catalogue::favorisenregistres(*store).size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["favourites"] = static_cast<double>(read);
}

// One put into a file that holds `count` favourites.
void onePut(benchmark::State& state) {
  const Folder folder;
  writeFavourites(folder.path(), state.range(0));
  const auto store = platform::makeFileSettingsStore(folder.path());
  std::int64_t i = 0;
  for (auto _ : state) {
    store->put(keys::kApplication, keys::orbelinde::kSection, "CODE1", favourite(++i));
  }
}

// What the return to the first page stores with `count` favourites marked: CODE1 to CODEn,
// then NB.
std::vector<std::pair<std::string, std::string>> marked(std::int64_t count) {
  std::vector<std::pair<std::string, std::string>> values;
  for (std::int64_t i = 1; i <= count; ++i) {
    values.emplace_back(keys::numbered(keys::orbelinde::kCode, static_cast<int>(i)),
                        favourite(i + 1));
  }
  values.emplace_back(std::string(keys::orbelinde::kNb), std::to_string(count));
  return values;
}

// Stores what the return to the first page stores into a file of `count` favourites, either
// one put per value or all at once as the window does.
void storeMarked(benchmark::State& state, bool atOnce) {
  const auto values = marked(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const Folder folder;
    writeFavourites(folder.path(), state.range(0));
    const auto store = platform::makeFileSettingsStore(folder.path());
    state.ResumeTiming();
    if (atOnce) {
      store->putAll(keys::kApplication, keys::orbelinde::kSection, values);
    } else {
      for (const auto& [key, value] : values)
        store->put(keys::kApplication, keys::orbelinde::kSection, key, value);
    }
  }
}

void returnToTheList(benchmark::State& state) {
  storeMarked(state, false);
}

void returnToTheListAtOnce(benchmark::State& state) {
  storeMarked(state, true);
}

}  // namespace

BENCHMARK(startupReads)->Arg(1)->Arg(4000)->Arg(32767)->Unit(benchmark::kMillisecond);
BENCHMARK(onePut)->Arg(1)->Arg(4000)->Arg(32767)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(returnToTheList)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(returnToTheListAtOnce)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(32767)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
