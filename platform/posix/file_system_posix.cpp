#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/posix/atomic_file.h"

namespace orbelind::platform {
namespace {

std::string describe(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

class PosixFileSystem final : public FileSystem {
 public:
  [[nodiscard]] bool fileExists(const std::string& path) const override {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  void copyFile(const std::string& source, const std::string& target) override {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw Error(describe("cannot read", source, errno));
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
      const int error = errno;
      ::close(in);
      throw Error(describe("cannot read", source, error == 0 ? EISDIR : error));
    }
    try {
      AtomicFile out(target, info.st_mode & 07777);
      char buffer[1 << 16];
      for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
          if (errno == EINTR) continue;
          throw Error(describe("cannot read", source, errno));
        }
        if (got == 0) break;
        out.write(std::string_view(buffer, static_cast<std::size_t>(got)));
      }
      out.commit();
    } catch (...) {
      ::close(in);
      throw;
    }
    ::close(in);
  }

  void removeFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      throw Error(describe("cannot delete", path, errno));
    }
  }

  void writeFileAtomically(const std::string& path, std::string_view bytes) override {
    AtomicFile out(path, 0644);
    out.write(bytes);
    out.commit();
  }

  [[nodiscard]] bool sameFile(const std::string& a, const std::string& b) const override {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
};

}  // namespace

std::unique_ptr<FileSystem> makeFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace orbelind::platform
