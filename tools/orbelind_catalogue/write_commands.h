#pragma once

#include <string>
#include <vector>

namespace orbelind::tools {

// `create FILE --from ROWS.tsv [--force]`: a catalogue from tab-separated rows.
// `args` are the words after the command name. Returns the exit status (0, or 1 after a
// message on standard error).
int runCreate(const std::vector<std::string>& args);

// `generate FILE --rows N [--seed S] [--force]`: a synthetic catalogue, the same for the same
// N and S.
int runGenerate(const std::vector<std::string>& args);

}  // namespace orbelind::tools
