#pragma once

#include <algorithm>
#include <string>

#include "platform/file_system.h"

namespace orbelind::testing {

// A path written with "/" in a test, as the platform spells it ("\" on Windows), so that one
// table of expectations serves every platform.
inline std::string native(std::string path) {
  std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
  return path;
}

}  // namespace orbelind::testing
