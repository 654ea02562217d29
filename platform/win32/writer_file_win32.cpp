// The writer's output file on Windows, through the C runtime's descriptors over wide names.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "jet/writer/writer.h"
#include "jet/writer/writer_file.h"
#include "platform/win32/utf16.h"

namespace orbelind::jet::detail {
namespace {

using platform::win32::widen;

bool exists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

PageFile::PageFile(std::string target, std::uint32_t pageSize, bool replaceExisting)
    : target_(std::move(target)), pageSize_(pageSize), replaceExisting_(replaceExisting) {
  if (!replaceExisting_ && exists(target_)) {
    throw WriteError(target_ + ": a file is already there");
  }
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string name = temporaryNameBeside(target_);
    fd_ = ::_wopen(widen(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
    if (fd_ >= 0) {
      temporary_ = std::move(name);
    } else if (errno != EEXIST) {
      throw WriteError("cannot write in the folder of " + target_ + ": " + std::strerror(errno));
    }
  }
  if (fd_ < 0) throw WriteError("cannot find a temporary name beside " + target_);
}

PageFile::~PageFile() {
  discard();
}

void PageFile::discard() noexcept {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) DeleteFileW(widen(temporary_).c_str());
  temporary_.clear();
}

void PageFile::fail(const std::string& what, int error) const {
  throw WriteError(what + " " + target_ + ": " + std::strerror(error));
}

void PageFile::writeAt(std::uint64_t offset, std::string_view bytes) {
  if (::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) fail("cannot write", errno);
  while (!bytes.empty()) {
    const unsigned chunk =
        bytes.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes.size());
    const int put = ::_write(fd_, bytes.data(), chunk);
    if (put < 0) fail("cannot write", errno);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void PageFile::moveIntoPlace() {
  flush();
  if (::_commit(fd_) != 0) fail("cannot write", errno);
  const int closed = ::_close(fd_);
  fd_ = -1;
  if (closed != 0) fail("cannot write", errno);
  // Without replacing, the move itself fails when a file appeared while we wrote.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting_ ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExW(widen(temporary_).c_str(), widen(target_).c_str(), flags) == 0) {
    const DWORD error = GetLastError();
    if (!replaceExisting_ && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      throw WriteError(target_ + ": a file appeared there while the catalogue was written");
    }
    throw WriteError((replaceExisting_ ? "cannot replace " : "cannot create ") + target_ + ": " +
                     platform::win32::systemMessage(error));
  }
  temporary_.clear();
}

}  // namespace orbelind::jet::detail
