// The export of one title timed inside one process, on either edition: what a run of
// `orbelind-catalogue export` costs without the start of the process, which under Wine is most
// of a small export's time. Each round opens the catalogue, then exports the title; the sort's
// share (upper-casing the lines and ordering them) is timed again on its own, and so is the
// check that follows every read of a catalogue others may write (the pages read again).
//
//   orbelind-export-timing FILE TITLE [ROUNDS]     # prints the median of each step, in ms
//   orbelind-export-timing FILE --codes [ROUNDS]   # the same for the code titles

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "catalogue/code_titles.h"
#include "catalogue/export_lines.h"
#include "catalogue/tableliens.h"
#include "jet/database.h"
#include "platform/console.h"
#include "platform/text.h"

namespace {

using namespace orbelind;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::consoleArguments(argc, argv);
  if (args.size() < 2 || args.size() > 3) {
    std::fputs("usage: orbelind-export-timing FILE TITLE [ROUNDS]\n", stderr);
    return 1;
  }
  try {
    const int rounds = args.size() == 3 ? std::max(1, std::stoi(args[2])) : 10;
    const platform::Text text;
    std::vector<double> opens;
    std::vector<double> exports;
    std::vector<double> sorts;
    std::vector<double> checks;
    std::size_t watched = 0;
    const bool codes = args[1] == "--codes";
    double first = 0;
    std::size_t lines = 0;
    for (int round = 0; round < rounds; ++round) {
      const Clock::time_point start = Clock::now();
      const jet::Database database = jet::Database::open(args[0]);
      catalogue::TableLiens tableliens(database);
      opens.push_back(millisecondsSince(start));
      const Clock::time_point exportStart = Clock::now();
      const std::vector<std::string> result =
          codes ? catalogue::CodeTitles(database).read()
                : catalogue::exportLines(tableliens, text, args[1]);
      exports.push_back(millisecondsSince(exportStart));
      const Clock::time_point checkStart = Clock::now();
      if (!database.unchangedSinceRead()) {
        std::fputs("orbelind-export-timing: the file changed while it was read\n", stderr);
        return 1;
      }
      checks.push_back(millisecondsSince(checkStart));
      watched = database.pagesWatched();
      if (round == 0) first = millisecondsSince(start);
      lines = result.size();
      if (codes) continue;
      const Clock::time_point sortStart = Clock::now();
      std::vector<std::string> uppers;
      uppers.reserve(result.size());
      for (const std::string& line : result)
        uppers.push_back(platform::Text::upper(line));
      const std::vector<std::size_t> order = text.sortedOrder(uppers);
      sorts.push_back(millisecondsSince(sortStart));
      if (order.size() != lines) return 1;
    }
    std::printf(
        "%zu lines; first round %.2f ms; medians of %d: open %.3f ms, %s %.3f ms "
        "(its sort %.3f ms), check %.3f ms (%zu pages)\n",
        lines, first, rounds, median(opens), codes ? "codes" : "export", median(exports),
        codes ? 0.0 : median(sorts), median(checks), watched);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "orbelind-export-timing: %s\n", failure.what());
    return 1;
  }
  return 0;
}
