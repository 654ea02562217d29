#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orbelind/version.h"
#include "platform/error.h"
#include "platform/posix/paths.h"
#include "platform/program_facts.h"

namespace orbelind::platform {
namespace {

// The running executable, as the kernel knows it: argv[0] may be relative or a lie.
std::string runningExecutable() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      throw Error(std::string("cannot find the running program: ") + std::strerror(errno));
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return {buffer.data(), static_cast<std::size_t>(length)};
    }
    buffer.resize(buffer.size() * 2);
  }
}

class PosixProgramFacts final : public ProgramFacts {
 public:
  [[nodiscard]] std::string programFolder() const override {
    return posix::folderOf(runningExecutable());
  }

  [[nodiscard]] std::string executableName() const override {
    return posix::nameOf(runningExecutable());
  }

  [[nodiscard]] std::string executablePath() const override { return runningExecutable(); }

  [[nodiscard]] Version version() const override {
    return {kVersionMajor, kVersionMinor, kVersionRevision};
  }

  [[nodiscard]] std::string temporaryFolder() const override {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string folder = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
  }
};

}  // namespace

std::unique_ptr<ProgramFacts> makeProgramFacts() {
  return std::make_unique<PosixProgramFacts>();
}

}  // namespace orbelind::platform
