#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace orbelind::jet {

// A read of the file failed (an I/O error, a share gone): the operating system's reason.
class ReadFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes [offset, offset + length) of the file.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// One read of a batch: the bytes at `offset` into `parts`, one after the other, as readAll()
// reads them. `got` is how many it read; `failure` the reason when the read failed.
struct ReadRequest {
  std::uint64_t offset = 0;
  std::span<const std::span<std::uint8_t>> parts;
  std::size_t got = 0;
  std::optional<std::string> failure;
};

// The engine's one door to the operating system, implemented per edition beside the other
// platform services (platform/posix/file_source_posix.cpp, platform/win32/file_source_win32.cpp).
//
// The bytes of a database file, read-only, by positioned reads: the engine asks for the pages
// it needs, and a platform only has to say how bytes at an offset are read. read() and
// readAll() may run on several threads at once.
class FileSource {
 public:
  virtual ~FileSource() = default;

  // The file's size when it was opened.
  [[nodiscard]] virtual std::uint64_t size() const noexcept = 0;

  // Reads the bytes at `offset` into `into`; returns how many it read, fewer only where the
  // file ends (it may have been shortened since it was opened). Throws ReadFailure.
  virtual std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;

  // Reads the bytes at `offset` into `parts`, one after the other, as read() does. Returns how
  // many it read in all.
  virtual std::size_t readAll(std::uint64_t offset,
                              std::span<const std::span<std::uint8_t>> parts) const {
    std::size_t done = 0;
    for (const std::span<std::uint8_t> part : parts) {
      const std::size_t got = read(offset + done, part);
      done += got;
      if (got < part.size()) break;
    }
    return done;
  }

  // Every read of `requests`, as readAll() would make each, the platform keeping many of them
  // in flight at once where it can; returns when all are done. A failed read fails alone: its
  // `failure` says why. This one makes them one after another.
  virtual void readMany(std::span<ReadRequest> requests) const {
    for (ReadRequest& request : requests) {
      try {
        request.got = readAll(request.offset, request.parts);
      } catch (const ReadFailure& failure) {
        request.failure = failure.what();
      }
    }
  }

  // The same, but only when the bytes are at hand without waiting for a device: nothing when
  // they are not, or when the platform cannot tell. Throws ReadFailure.
  virtual std::optional<std::size_t> readIfAtHand(std::uint64_t offset,
                                                  std::span<std::uint8_t> into) const {
    return read(offset, into);
  }

  // True when the last read came without waiting for a device or a server, where the platform
  // cannot tell ahead of a read (readIfAtHand gives nothing there): the engine then reads as
  // from memory.
  [[nodiscard]] virtual bool lastReadCameQuick() const { return false; }

  // Asks for these ranges to be brought in ahead of the reads that will follow, all at once, so
  // that the device serves them together; a platform that cannot does nothing.
  virtual void prefetch(std::span<const ByteRange> ranges) const { (void)ranges; }
  // True when prefetch() brings the bytes nearer, so that the reads after it wait less; where it
  // cannot (pages that never enter a local cache), the engine reads ahead itself.
  [[nodiscard]] virtual bool prefetchHelps() const { return false; }
};

// The file at `path`, opened read-only without locking it (the host may hold it open, and may
// write it). Throws JetError naming the path when it cannot be opened or is not a regular file.
std::unique_ptr<FileSource> openFileSource(const std::string& path);

}  // namespace orbelind::jet
