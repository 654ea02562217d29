#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orbelind::platform {

struct Version {
  std::int16_t major = 0;
  std::int16_t minor = 0;
  std::int16_t revision = 0;
};

// What the platform reports about the running program and its user's folders.
class ProgramFacts {
 public:
  virtual ~ProgramFacts() = default;

  // The folder the running executable was started from, from the operating system (not from
  // argv[0]); without a trailing separator except at the root.
  [[nodiscard]] virtual std::string programFolder() const = 0;

  // The file name of the running executable inside programFolder().
  [[nodiscard]] virtual std::string executableName() const = 0;

  // The full path of the running executable, whatever its file name.
  [[nodiscard]] virtual std::string executablePath() const = 0;

  [[nodiscard]] virtual Version version() const = 0;

  // The user's temporary folder, always with a trailing separator: $TMPDIR when set and not
  // empty, else /tmp on POSIX.
  [[nodiscard]] virtual std::string temporaryFolder() const = 0;
};

std::unique_ptr<ProgramFacts> makeProgramFacts();

}  // namespace orbelind::platform
