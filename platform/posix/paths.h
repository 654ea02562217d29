#pragma once

// The parts of a POSIX path, as the file services and the catalogue writer split them.

#include <string>

namespace orbelind::platform::posix {

// The folder that holds `path`: "." for a bare name, "/" for a file at the root.
inline std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The last part of `path`.
inline std::string nameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace orbelind::platform::posix
