// The only code of the engine that calls the operating system.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/jet/jet_error.h"
#include "platform/jet/mapped_file.h"

namespace orbelind::jet {
namespace {

class MappedFile final : public FileBytes {
 public:
  MappedFile(void* address, std::size_t size) : address_(address), size_(size) {}
  ~MappedFile() override {
    if (address_ != nullptr) munmap(address_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const std::uint8_t* data() const noexcept override {
    return static_cast<const std::uint8_t*>(address_);
  }
  std::size_t size() const noexcept override { return size_; }
  // The pages of a private read-only map are never dirty: dropping them only unmaps them, and
  // the next read maps them again from the page cache.
  void release() const noexcept override {
    if (address_ != nullptr) madvise(address_, size_, MADV_DONTNEED);
  }

 private:
  void* address_;
  std::size_t size_;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void failWithErrno(const std::string& path, const char* action) {
  throw JetError(path, std::nullopt, std::string(action) + ": " + std::strerror(errno));
}

}  // namespace

std::unique_ptr<FileBytes> mapFile(const std::string& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) failWithErrno(path, "cannot open the file");
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) failWithErrno(path, "cannot read the file's size");
  if (!S_ISREG(info.st_mode)) throw JetError(path, std::nullopt, "not a regular file");
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) return std::make_unique<MappedFile>(nullptr, 0);
  void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (address == MAP_FAILED) failWithErrno(path, "cannot map the file");
  return std::make_unique<MappedFile>(address, size);
}

}  // namespace orbelind::jet
