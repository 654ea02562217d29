#include "platform/posix/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/error.h"
#include "platform/posix/paths.h"

namespace orbelind::platform {
namespace {

using posix::folderOf;
using posix::nameOf;

// A temporary file is named after its target, then this, its writer's process id, "-" and six
// characters of mkstemp's: whoever writes the target next can tell a writer's leftover from a
// file another writer is still filling.
constexpr std::string_view kPartial = ".partial-";
constexpr std::size_t kRandomLength = 6;

// The process id in the name of a temporary file of `target`, if `name` is one.
std::optional<pid_t> writerOf(std::string_view name, std::string_view target) {
  if (name.size() <= target.size() + kPartial.size() || name.substr(0, target.size()) != target ||
      name.substr(target.size(), kPartial.size()) != kPartial) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(target.size() + kPartial.size());
  if (rest.size() < kRandomLength + 2 || rest[rest.size() - kRandomLength - 1] != '-') {
    return std::nullopt;
  }
  rest.remove_suffix(kRandomLength + 1);
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (error != std::errc() || end != rest.data() + rest.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Removes the temporary files of `target` whose writer has ended without removing them (it was
// killed mid-write). A file whose writer still runs, or cannot be told, stays.
void removeLeftovers(const std::string& target) {
  const std::string folder = folderOf(target);
  const std::string name = nameOf(target);
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string leftover = entry->path().filename().string();
    const std::optional<pid_t> writer = writerOf(leftover, name);
    if (!writer || *writer == ::getpid()) continue;
    if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;
    ::unlink(entry->path().c_str());
  }
}

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw Error(what + " " + path + ": " + std::strerror(error));
}

}  // namespace

AtomicFile::AtomicFile(std::string target, mode_t mode) : target_(std::move(target)) {
  removeLeftovers(target_);
  std::string pattern = target_ + std::string(kPartial) + std::to_string(::getpid()) + "-" +
                        std::string(kRandomLength, 'X');
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) fail("cannot write in the folder of", target_, errno);
  temporary_.assign(name.data());
  ::fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", target_, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void AtomicFile::commit() {
  if (::fsync(fd_) != 0) fail("cannot write", target_, errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail("cannot write", target_, errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot replace", target_, errno);
  temporary_.clear();
  // The rename itself must reach the disk before the file counts as written.
  const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace orbelind::platform
