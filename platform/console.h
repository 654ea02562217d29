#pragma once

#include <string>
#include <vector>

namespace orbelind::platform {

// The words of a console program's command line, in UTF-8, without the program's name. Also
// readies standard output for UTF-8 bytes written as they stand: on Windows the console shows
// them as UTF-8, and no LF becomes CR LF, so the output is byte for byte the Linux one.
[[nodiscard]] std::vector<std::string> consoleArguments(int argc, char** argv);

}  // namespace orbelind::platform
