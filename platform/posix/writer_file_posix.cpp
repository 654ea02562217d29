// The writer's output file on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "jet/writer/writer.h"
#include "jet/writer/writer_file.h"
#include "platform/posix/paths.h"

namespace orbelind::jet::detail {
namespace {

using platform::posix::folderOf;

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

PageFile::PageFile(std::string target, std::uint32_t pageSize, bool replaceExisting)
    : target_(std::move(target)), pageSize_(pageSize), replaceExisting_(replaceExisting) {
  if (!replaceExisting_ && exists(target_)) {
    throw WriteError(target_ + ": a file is already there");
  }
  // O_EXCL on a fresh random name rather than mkstemp: the file then gets the usual
  // permissions (0666 less the umask), as any file the user makes.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string name = temporaryNameBeside(target_);
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = std::move(name);
    } else if (errno != EEXIST) {
      throw WriteError("cannot write in the folder of " + target_ + ": " + std::strerror(errno));
    }
  }
  if (fd_ < 0) throw WriteError("cannot find a temporary name beside " + target_);
}

PageFile::~PageFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void PageFile::fail(const std::string& what, int error) const {
  throw WriteError(what + " " + target_ + ": " + std::strerror(error));
}

void PageFile::writeAt(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
    offset += static_cast<std::uint64_t>(put);
  }
}

void PageFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void PageFile::moveIntoPlace() {
  flush();
  if (::fsync(fd_) != 0) fail("cannot write", errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail("cannot write", errno);
  if (replaceExisting_) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot replace", errno);
  } else if (::link(temporary_.c_str(), target_.c_str()) == 0) {
    // A hard link cannot replace a file that appeared while we wrote.
    ::unlink(temporary_.c_str());
  } else if (errno == EEXIST) {
    throw WriteError(target_ + ": a file appeared there while the catalogue was written");
  } else {
    // Folders without hard links: a last look, then a plain rename.
    if (exists(target_)) throw WriteError(target_ + ": a file is already there");
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot create", errno);
  }
  temporary_.clear();
  const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace orbelind::jet::detail
