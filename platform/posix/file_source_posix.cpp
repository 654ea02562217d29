// The engine's file reads on POSIX: positioned reads of the pages asked for, many at once on
// threads of their own, with the kernel's read-around turned off and the engine's own prefetch
// in its place.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "jet/file_source.h"
#include "jet/jet_error.h"
#include "jet/reader_threads.h"

namespace orbelind::jet {
namespace {

std::string reason(const char* action) {
  return std::string(action) + ": " + std::strerror(errno);
}

// A file server answers many requests at once; more than this would hold many threads for
// little.
constexpr std::size_t kReadsInFlight = 128;

class PosixFileSource final : public FileSource {
 public:
  // Owns `fd` from here on.
  explicit PosixFileSource(int fd) : fd_(fd) {}
  ~PosixFileSource() override { ::close(fd_); }
  PosixFileSource(const PosixFileSource&) = delete;
  PosixFileSource& operator=(const PosixFileSource&) = delete;

  std::uint64_t size() const noexcept override { return size_; }
  [[nodiscard]] int fd() const { return fd_; }
  void setSize(std::uint64_t size) { size_ = size; }

  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    std::size_t done = 0;
    while (done < into.size()) {
      const ssize_t got =
          ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw ReadFailure(reason("cannot read the file"));
      }
      if (got == 0) break;  // the end of the file
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  std::size_t readAll(std::uint64_t offset,
                      std::span<const std::span<std::uint8_t>> parts) const override {
    constexpr std::size_t kMaxParts = 64;
    if (parts.size() == 1) return read(offset, parts.front());
    if (parts.size() > kMaxParts) return FileSource::readAll(offset, parts);
    std::array<iovec, kMaxParts> vectors{};
    for (std::size_t i = 0; i < parts.size(); ++i)
      vectors[i] = {parts[i].data(), parts[i].size()};
    // A short read goes on from where it stopped: on a share every read is a round trip, and
    // only a read that gets nothing tells the end of the file.
    std::size_t first = 0;  // the first part not yet filled
    std::size_t done = 0;
    while (first < parts.size()) {
      const ssize_t got =
          ::preadv(fd_, vectors.data() + first, static_cast<int>(parts.size() - first),
                   static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw ReadFailure(reason("cannot read the file"));
      }
      if (got == 0) break;  // the end of the file
      done += static_cast<std::size_t>(got);
      auto left = static_cast<std::size_t>(got);
      for (; first < parts.size() && left >= vectors[first].iov_len; ++first)
        left -= vectors[first].iov_len;
      if (first < parts.size()) {
        vectors[first].iov_base = static_cast<std::uint8_t*>(vectors[first].iov_base) + left;
        vectors[first].iov_len -= left;
      }
    }
    return done;
  }

  void readMany(std::span<ReadRequest> requests) const override {
    // Where the page cache serves reads, the read-ahead advice has the device at work on them
    // already, and threads would only cost their start.
    if (nowaitWorks_) {
      FileSource::readMany(requests);
      return;
    }
    readers_.run(*this, requests);
  }

  std::optional<std::size_t> readIfAtHand(std::uint64_t offset,
                                          std::span<std::uint8_t> into) const override {
#ifdef RWF_NOWAIT
    if (!nowaitWorks_) return std::nullopt;
    std::size_t done = 0;
    while (done < into.size()) {
      iovec part{into.data() + done, into.size() - done};
      const ssize_t got = ::preadv2(fd_, &part, 1, static_cast<off_t>(offset + done), RWF_NOWAIT);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return std::nullopt;
        // A file system that cannot tell (a network share, an old kernel): every read waits.
        if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) {
          nowaitWorks_ = false;
          readers_.startSoon();
          return std::nullopt;
        }
        throw ReadFailure(reason("cannot read the file"));
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
#else
    (void)offset;
    (void)into;
    return std::nullopt;
#endif
  }

  // Read-ahead advice fills the page cache, which a file whose reads can find their bytes there
  // without waiting also reads from.
  bool prefetchHelps() const override {
    return nowaitWorks_;
  }

  void prefetch(std::span<const ByteRange> ranges) const override {
    // Where the pages never come into the page cache (a share that cannot tell what it holds),
    // the kernel would read ahead into a cache the reads never look at.
    if (!nowaitWorks_) return;
    // Advice only: a failure costs speed, never bytes.
    for (const ByteRange& range : ranges) {
      (void)::posix_fadvise(fd_, static_cast<off_t>(range.offset), static_cast<off_t>(range.length),
                            POSIX_FADV_WILLNEED);
    }
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
  mutable bool nowaitWorks_ = true;
  mutable ReaderThreads readers_{kReadsInFlight};
};

[[noreturn]] void fail(const std::string& path, const char* action) {
  throw JetError(path, std::nullopt, reason(action));
}

struct ReaderStart {
  void (*body)(void*);
  void* argument;
};

void* runReader(void* start) {
  const ReaderStart given = *static_cast<ReaderStart*>(start);
  delete static_cast<ReaderStart*>(start);
  given.body(given.argument);
  return nullptr;
}

// A reader needs little stack. With std::thread's 8 MiB each, the joins at close took some
// 15 ms for 31 threads, each stack unmapped in turn; glibc keeps stacks this small for the
// next threads.
void* startReader(void (*body)(void*), void* argument) {
  auto* start = new (std::nothrow) ReaderStart{body, argument};
  if (start == nullptr) return nullptr;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete start;
    return nullptr;
  }
  constexpr std::size_t kStack = std::size_t{256} * 1024;
  (void)pthread_attr_setstacksize(&attributes, kStack);
  auto* thread = new (std::nothrow) pthread_t;
  const bool started =
      thread != nullptr && pthread_create(thread, &attributes, &runReader, start) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    delete thread;
    delete start;
    return nullptr;
  }
  return thread;
}

void joinReader(void* thread) {
  const std::unique_ptr<pthread_t> own(static_cast<pthread_t*>(thread));
  (void)pthread_join(*own, nullptr);
}

}  // namespace

ReaderPlatform readerPlatform() {
  ReaderPlatform platform = ReaderPlatform::standard();
  platform.start = &startReader;
  platform.join = &joinReader;
  return platform;
}

std::unique_ptr<FileSource> openFileSource(const std::string& path) {
  // O_NONBLOCK: a named pipe or a device in the file's place must not hang the open; it is
  // refused below, and a regular file's reads are turned back to waiting ones.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) fail(path, "cannot open the file");
  auto source = std::make_unique<PosixFileSource>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail(path, "cannot read the file's size");
  if (!S_ISREG(info.st_mode)) throw JetError(path, std::nullopt, "not a regular file");
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    fail(path, "cannot open the file");
  }
  source->setSize(static_cast<std::uint64_t>(info.st_size));
  // The engine reads scattered pages and says itself what it will read next: read-around would
  // bring in megabytes around each page.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  // A share tells at once that it cannot say what it holds: its reader threads then start
  // while the first pages are on their way.
  std::array<std::uint8_t, 1> probe{};
  (void)source->readIfAtHand(0, probe);
  return source;
}

}  // namespace orbelind::jet
