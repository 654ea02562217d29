// The engine's file reads on Windows: positioned reads of the pages asked for, on a handle
// shared for reading, writing and deleting, so that the host may hold the catalogue open and
// write to it meanwhile; no lock file is made. Many reads at once go on threads of their own:
// overlapped reads of a file complete one after another under Wine.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "jet/file_source.h"
#include "jet/jet_error.h"
#include "jet/reader_threads.h"
#include "platform/win32/utf16.h"

namespace orbelind::jet {
namespace {

std::string reason(const char* action, DWORD error) {
  return std::string(action) + ": " + platform::win32::systemMessage(error);
}

// A file server answers many requests at once; more than this would hold many threads for
// little.
constexpr std::size_t kReadsInFlight = 64;

class Win32FileSource final : public FileSource {
 public:
  // Owns `file` from here on.
  Win32FileSource(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
  ~Win32FileSource() override { CloseHandle(file_); }
  Win32FileSource(const Win32FileSource&) = delete;
  Win32FileSource& operator=(const Win32FileSource&) = delete;

  std::uint64_t size() const noexcept override { return size_; }

  // The offset goes with each read, so reads on several threads at once do not disturb each
  // other.
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    std::size_t done = 0;
    while (done < into.size()) {
      const std::uint64_t at = offset + done;
      OVERLAPPED position{};
      position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
      position.OffsetHigh = static_cast<DWORD>(at >> 32);
      const std::size_t rest = into.size() - done;
      const DWORD chunk = rest > (1u << 30) ? (1u << 30) : static_cast<DWORD>(rest);
      DWORD got = 0;
      if (ReadFile(file_, into.data() + done, chunk, &got, &position) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        throw ReadFailure(reason("cannot read the file", error));
      }
      if (got == 0) break;  // the end of the file
      done += got;
    }
    return done;
  }

  // Adjacent pages in one ReadFile: on a share each call is a round trip.
  std::size_t readAll(std::uint64_t offset,
                      std::span<const std::span<std::uint8_t>> parts) const override {
    if (parts.size() == 1) return read(offset, parts.front());
    std::size_t total = 0;
    for (const std::span<std::uint8_t> part : parts)
      total += part.size();
    std::vector<std::uint8_t> bytes(total);
    const std::size_t got = read(offset, bytes);
    std::size_t at = 0;
    for (const std::span<std::uint8_t> part : parts) {
      if (at >= got) break;
      const std::size_t length = std::min(part.size(), got - at);
      std::memcpy(part.data(), bytes.data() + at, length);
      at += length;
    }
    return got;
  }

  void readMany(std::span<ReadRequest> requests) const override { readers_.run(*this, requests); }

  // Windows cannot tell whether a file's bytes are in its cache without reading them.
  std::optional<std::size_t> readIfAtHand(std::uint64_t /*offset*/,
                                          std::span<std::uint8_t> /*into*/) const override {
    return std::nullopt;
  }

 private:
  HANDLE file_;
  std::uint64_t size_;
  mutable ReaderThreads readers_{kReadsInFlight};
};

}  // namespace

std::unique_ptr<FileSource> openFileSource(const std::string& path) {
  // No access hint: the cache manager then reads ahead only where reads go in order, as a walk
  // of the leaves does, and the engine asks for the scattered pages itself.
  HANDLE file = CreateFileW(platform::win32::widen(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw JetError(path, std::nullopt, reason("cannot open the file", GetLastError()));
  }
  // A pipe, a console or a device in the file's place would be read as a stream, and may wait.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    throw JetError(path, std::nullopt, "not a regular file");
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == 0) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    throw JetError(path, std::nullopt, reason("cannot read the file's size", error));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    throw JetError(path, std::nullopt, "not a regular file");
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return std::make_unique<Win32FileSource>(file, size);
}

}  // namespace orbelind::jet
