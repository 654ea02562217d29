// orbelind-catalogue: the catalogue inspector, for support, tests and comparisons with other
// readers; the writer of test catalogues; and the files the program and the host leave each
// other, made by the program's own code for the scripts.

#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tools/orbelind_catalogue/host_commands.h"
#include "tools/orbelind_catalogue/json_output.h"
#include "tools/orbelind_catalogue/read_commands.h"
#include "tools/orbelind_catalogue/write_commands.h"

namespace {

constexpr const char* kUsage =
    "usage: orbelind-catalogue COMMAND ARGS...\n"
    "  tables FILE                          the user tables, one a line\n"
    "  schema FILE TABLE                    columns and indexes, JSON\n"
    "  rows FILE TABLE                      every row in stored order, JSON Lines\n"
    "  index FILE TABLE INDEX [--keys]      the rows in index order (--keys: with the key)\n"
    "  seek FILE TABLE INDEX VALUE [--limit N]\n"
    "                                       the rows from Seek(\">=\", VALUE) on\n"
    "  key FILE TABLE INDEX VALUE           the index key of VALUE, in hex\n"
    "  codes FILE                           the code titles, one a line\n"
    "  export FILE TITLE                    the export lines of a title\n"
    "  create FILE --from ROWS.tsv [--deleted-rows] [--force]\n"
    "  generate FILE --rows N [--seed S] [--deleted-rows] [--force]\n"
    "                                       --deleted-rows: deleted rows left among the live\n"
    "                                       ones, as years of edits leave them\n"
    "  select-tmp FILE TITLE OUT            writes OUT as the program writes select.tmp\n"
    "  read-select-tmp FILE                 the lines of a select.tmp\n"
    "  settings SECTION KEY VALUE [KEY VALUE...]\n"
    "                                       stores the values in the user's settings of the\n"
    "                                       host (settings.ini; the registry on Windows)\n"
    "Text is UTF-8. Exit status 0 on success, 1 with a message on standard error.\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "orbelind-catalogue: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orbelind::tools;
  std::vector<std::string> args = orbelind::platform::consoleArguments(argc, argv);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "create") return runCreate(args);
  if (command == "generate") return runGenerate(args);
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }

  using Command = std::function<void(const std::vector<std::string>&, Output&)>;
  const std::map<std::string, Command> commands = {
      {"tables", runTables},
      {"schema", runSchema},
      {"rows", runRows},
      {"index", runIndex},
      {"seek", runSeek},
      {"key", runKey},
      {"codes", runCodes},
      {"export", runExport},
      {"select-tmp", runSelectTmp},
      {"read-select-tmp", runReadSelectTmp},
      {"settings", runSettings},
  };
  const auto found = commands.find(command);
  if (found == commands.end()) {
    std::fprintf(stderr, "orbelind-catalogue: unknown command \"%s\"\n%s", command.c_str(), kUsage);
    return 1;
  }
  Output out(stdout);
  try {
    found->second(args, out);
    out.flush();
  } catch (const std::exception& e) {
    // Nothing half-written: what was buffered is dropped with the error.
    return fail(e.what());
  }
  return 0;
}
