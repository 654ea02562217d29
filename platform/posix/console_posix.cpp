#include "platform/console.h"

namespace orbelind::platform {

std::vector<std::string> consoleArguments(int argc, char** argv) {
  return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

}  // namespace orbelind::platform
