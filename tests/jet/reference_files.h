#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orbelind::jet::testing {

// The path of a reference file written by a real Jet 3 engine; empty when the folder is
// absent (the caller skips).
inline std::string referencePath(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(ORBELIND_REFERENCE_JET_DIR) / name;
  return std::filesystem::exists(path) ? path.string() : std::string();
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace orbelind::jet::testing

// Skips the test when the reference file `name` is absent; sets `path` otherwise.
#define ORBELIND_REQUIRE_REFERENCE(path, name)                            \
  const std::string path = ::orbelind::jet::testing::referencePath(name); \
  if ((path).empty()) {                                                   \
    GTEST_SKIP() << "reference Jet file " << (name) << " not found in "   \
                 << ORBELIND_REFERENCE_JET_DIR                            \
                 << " (the shared folder is absent on this machine)";     \
  }
