#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/orbelind_catalogue/json_output.h"

namespace orbelind::tools {

// The commands that read a catalogue. `args` are the words after the command name. Each
// writes its records to `out` and throws on any failure (a usage error included) with the
// message to show.
void runTables(const std::vector<std::string>& args, Output& out);
void runSchema(const std::vector<std::string>& args, Output& out);
void runRows(const std::vector<std::string>& args, Output& out);
void runIndex(const std::vector<std::string>& args, Output& out);
void runSeek(const std::vector<std::string>& args, Output& out);
void runKey(const std::vector<std::string>& args, Output& out);
void runCodes(const std::vector<std::string>& args, Output& out);
void runExport(const std::vector<std::string>& args, Output& out);

// A usage error: the message is the usage line of the command.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orbelind::tools
