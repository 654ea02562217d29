#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace orbelind::testing {

#ifdef _WIN32
// The registry area of the test settings kept with `folder` (see test_settings.h).
std::string testSettingsArea(const std::filesystem::path& folder);
void forgetTestSettings(const std::filesystem::path& folder);
#else
inline void forgetTestSettings(const std::filesystem::path& /*folder*/) {}
#endif

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // A random name made by the folder's creation alone, as mkdtemp does, on every platform.
    std::random_device entropy;
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = "orbelind-test-";
      for (int i = 0; i < 8; ++i)
        name += kDigits[entropy() % (sizeof(kDigits) - 1)];
      const std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate;
        return;
      }
    }
    throw std::runtime_error("cannot make a temporary folder");
  }
  ~TempDir() {
    forgetTestSettings(path_);
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string operator/(std::string_view name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folder of the reference Jet files, or empty when this machine has none.
inline std::string referenceJetDir() {
  const std::filesystem::path dir(ORBELIND_REFERENCE_JET_DIR);
  std::error_code error;
  return std::filesystem::is_directory(dir, error) ? dir.string() : std::string();
}

}  // namespace orbelind::testing
