#pragma once

#include <string>
#include <vector>

#include "tools/orbelind_catalogue/json_output.h"

namespace orbelind::tools {

// What the program leaves for the host and what the host leaves for it, made by the program's
// own code for the scripts (the demo, the session under Wine), so that no script re-makes a
// file format. `args` are the words after the command name; each throws on any failure with
// the message to show.

// select-tmp FILE TITLE OUT: writes OUT as the program writes select.tmp for TITLE.
void runSelectTmp(const std::vector<std::string>& args, Output& out);

// read-select-tmp FILE: the lines of a select.tmp, in UTF-8; refused unless the program could
// have written those bytes.
void runReadSelectTmp(const std::vector<std::string>& args, Output& out);

// settings SECTION KEY VALUE [KEY VALUE...]: stores the values in the user's settings of the
// host, as the program stores them.
void runSettings(const std::vector<std::string>& args, Output& out);

}  // namespace orbelind::tools
