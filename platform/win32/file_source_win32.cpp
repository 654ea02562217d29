// The engine's file reads on Windows: positioned reads of the pages asked for, on handles
// shared for reading, writing and deleting, so that the host may hold the catalogue open and
// write to it meanwhile; no lock file is made. Many reads at once go on threads of their own
// (overlapped reads of a file complete one after another under Wine), each through a handle of
// its own, since Windows makes reads through one handle opened for synchronous use wait for
// each other.
#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "jet/file_source.h"
#include "jet/jet_error.h"
#include "jet/reader_threads.h"
#include "platform/win32/exclusive_hold.h"
#include "platform/win32/file_handles.h"
#include "platform/win32/kept_threads.h"
#include "platform/win32/read_pace.h"
#include "platform/win32/system_function.h"
#include "platform/win32/utf16.h"

// ReadFile given a position hands the OVERLAPPED to the system as a completion's context, and
// Wine then asks its server for each read whether a completion port awaits it: a round trip
// that cost a local 10 000-row export half its time. The system's own read, given the position
// and no context, reads the same bytes without it.
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc,
                                     PVOID apcContext, PIO_STATUS_BLOCK status, PVOID buffer,
                                     ULONG length, PLARGE_INTEGER offset, PULONG key);

namespace orbelind::jet {
namespace {

constexpr NTSTATUS kEndOfFile = static_cast<NTSTATUS>(0xC0000011);

std::string reason(const char* action, DWORD error) {
  return std::string(action) + ": " + platform::win32::systemMessage(error);
}

// A file server answers many requests at once; but each thread costs its start, half a
// millisecond under Wine. On a 1 ms share, 64 brought the large exports there in half the time
// of 32 and the small ones no later; with 128 the small ones waited twice as long. And Wine
// takes 13 to 35 ms to start the 61st thread a program starts (and each 64th after): with 60,
// the small exports and the code titles came some ten round trips sooner.
constexpr std::size_t kReadsInFlight = 60;
// A job of many thousand reads (a large export) is worth more: twice as many at once, once it
// has read this many through the threads. The smaller ones end before the starts pay.
constexpr std::size_t kReadsInFlightLater = 128;
constexpr std::size_t kReadsBeforeMoreInFlight = 4096;

// The reader threads wait on their words with WaitOnAddress, which Wine does with a futex: the
// standard wait goes through winpthreads' events, each wait and wake a call to the Wine server.
// It came with Windows 8; looked up once, so that the program still starts on older systems.
struct AddressWaits {
  using Wait = BOOL(WINAPI*)(volatile VOID*, PVOID, SIZE_T, DWORD);
  using Wake = VOID(WINAPI*)(PVOID);
  Wait wait = nullptr;
  Wake wake = nullptr;
};

const AddressWaits& addressWaits() {
  static const AddressWaits waits = [] {
    AddressWaits found{
        platform::win32::systemFunction<AddressWaits::Wait>(L"kernelbase.dll", "WaitOnAddress"),
        platform::win32::systemFunction<AddressWaits::Wake>(L"kernelbase.dll", "WakeByAddressAll")};
    if (found.wait == nullptr || found.wake == nullptr) found = {};
    return found;
  }();
  return waits;
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// Windows makes reads through one handle opened for synchronous use wait for each other; Wine
// does not. And Wine opens files on its server's one thread: opened again while reads were in
// flight, each open waited for the share and held up every other thread's call to the server,
// and the reads of a batch went out one by one (the 107-row export's share time rose from 25 to
// 122 ms). So under Wine the reads share the one handle.
bool readsThroughOneHandleWait() {
  return platform::win32::systemFunction<void (*)()>(L"ntdll.dll", "wine_get_version") == nullptr;
}

// Buffers for reads of several pages, each kept for the next such read: under Wine a read into
// a buffer just taken from the heap waited for the ones before it (the 18 reads of a batch of
// leaves reached a share over 2 to 3 ms, one every 0.15 ms, so that on a 1 ms share half of
// them waited for the answers to the others), and one into memory not yet touched waited for
// every read before it to be answered.
class ScratchBuffers {
 public:
  class Lease {
   public:
    Lease(const ScratchBuffers& owner, std::vector<std::uint8_t> buffer)
        : owner_(owner), buffer_(std::move(buffer)) {}
    ~Lease() { owner_.giveBack(std::move(buffer_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    std::span<std::uint8_t> bytes(std::size_t size) { return {buffer_.data(), size}; }

   private:
    const ScratchBuffers& owner_;
    std::vector<std::uint8_t> buffer_;
  };

  // At least `size` bytes, each written once already.
  Lease take(std::size_t size) const {
    std::vector<std::uint8_t> buffer;
    {
      const platform::win32::ExclusiveHold hold(lock_);
      if (!free_.empty()) {
        buffer = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (buffer.size() < size) buffer.resize(size);
    return {*this, std::move(buffer)};
  }

 private:
  void giveBack(std::vector<std::uint8_t> buffer) const noexcept {
    const platform::win32::ExclusiveHold hold(lock_);
    try {
      free_.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
      // Not kept: the next read takes another.
    }
  }

  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  mutable std::vector<std::vector<std::uint8_t>> free_;  // guarded by lock_
};

class Win32FileSource final : public FileSource {
 public:
  // Owns `file`, whose facts `facts` are, from here on.
  Win32FileSource(HANDLE file, const BY_HANDLE_FILE_INFORMATION& facts)
      : handles_(file, facts, readsThroughOneHandleWait() ? kReadsInFlightLater : 1),
        size_((std::uint64_t{facts.nFileSizeHigh} << 32) | facts.nFileSizeLow) {
    readers_.allow(kReadsInFlight);
  }
  ~Win32FileSource() override = default;
  Win32FileSource(const Win32FileSource&) = delete;
  Win32FileSource& operator=(const Win32FileSource&) = delete;

  std::uint64_t size() const noexcept override { return size_; }

  // The offset goes with each read, so reads on several threads at once do not disturb each
  // other.
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t done = readNow(offset, into);
    const bool quick = !pace_.slow(std::chrono::steady_clock::now() - start, into.size());
    lastQuick_ = quick;
    if (!quick) {
      sawSlow_ = true;
      // A share: the threads start while the reads that must come one after another go on.
      readers_.startSoon();
    }
    return done;
  }

 private:
  std::size_t readNow(std::uint64_t offset, std::span<std::uint8_t> into) const {
    const platform::win32::FileHandles::Lease file = handles_.take();
    std::size_t done = 0;
    while (done < into.size()) {
      LARGE_INTEGER at{};
      at.QuadPart = static_cast<LONGLONG>(offset + done);
      const std::size_t rest = into.size() - done;
      const ULONG chunk = rest > (1u << 30) ? (1u << 30) : static_cast<ULONG>(rest);
      IO_STATUS_BLOCK status{};
      const NTSTATUS result = NtReadFile(file.handle(), nullptr, nullptr, nullptr, &status,
                                         into.data() + done, chunk, &at, nullptr);
      if (result == kEndOfFile) break;
      if (!NT_SUCCESS(result)) {
        throw ReadFailure(reason("cannot read the file", RtlNtStatusToDosError(result)));
      }
      if (status.Information == 0) break;  // the end of the file
      done += status.Information;
    }
    return done;
  }

 public:
  // Adjacent pages in one ReadFile: on a share each call is a round trip.
  std::size_t readAll(std::uint64_t offset,
                      std::span<const std::span<std::uint8_t>> parts) const override {
    if (parts.size() == 1) return read(offset, parts.front());
    std::size_t total = 0;
    for (const std::span<std::uint8_t> part : parts)
      total += part.size();
    ScratchBuffers::Lease scratch = scratch_.take(total);
    const std::span<std::uint8_t> bytes = scratch.bytes(total);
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

  // Windows cannot tell whether bytes are in its cache without reading them, and under Wine
  // waking the threads costs more than a whole batch read from memory. So while reads come
  // quick a batch is read on the calling thread; from the first slow one on, the rest of it and
  // the batches after go to the threads, until a batch comes quick again.
  void readMany(std::span<ReadRequest> requests) const override {
    std::size_t next = 0;
    if (!slow_) {
      sawSlow_ = false;
      for (; next < requests.size() && !sawSlow_; ++next) {
        ReadRequest& request = requests[next];
        try {
          request.got = readAll(request.offset, request.parts);
        } catch (const ReadFailure& failure) {
          request.failure = failure.what();
        }
      }
      slow_ = sawSlow_.load();
    }
    if (next == requests.size()) return;
    sawSlow_ = false;
    readByThreads_ += requests.size() - next;
    if (readByThreads_ >= kReadsBeforeMoreInFlight) readers_.allow(kReadsInFlightLater);
    readers_.run(*this, requests.subspan(next));
    slow_ = sawSlow_.load();
  }

  bool lastReadCameQuick() const override { return lastQuick_; }

  // Windows cannot tell whether a file's bytes are in its cache without reading them.
  std::optional<std::size_t> readIfAtHand(std::uint64_t /*offset*/,
                                          std::span<std::uint8_t> /*into*/) const override {
    return std::nullopt;
  }

 private:
  platform::win32::FileHandles handles_;  // before the threads, which may read through them
  ScratchBuffers scratch_;                // so are these
  std::uint64_t size_;
  mutable ReaderThreads readers_{kReadsInFlightLater};
  mutable std::size_t readByThreads_ = 0;
  mutable bool slow_ = false;                 // the last batch met a slow read
  mutable std::atomic<bool> sawSlow_{false};  // a read since it was last cleared was slow
  mutable std::atomic<bool> lastQuick_{false};
  mutable platform::win32::ReadPace pace_;
};

}  // namespace

ReaderPlatform readerPlatform() {
  ReaderPlatform platform = ReaderPlatform::standard();
  platform.start = &platform::win32::runOnKeptThread;
  platform.join = &platform::win32::awaitKeptThread;
  // Each start asks the Wine server; several at once overlap.
  platform.startsEach = 4;
  if (addressWaits().wait == nullptr || !platform::win32::keptThreadsAvailable()) {
    // Without the system's waits, no threads: the C++ library's own std::atomic::wait here can
    // miss a wake (a test of the threads' end hung in one run of twenty-five under load).
    platform.start = [](void (*)(void*), void*) -> void* { return nullptr; };
    return platform;
  }
  platform.wait = [](std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    addressWaits().wait(&word, &seen, sizeof seen, INFINITE);
  };
  platform.wake = [](std::atomic<std::uint32_t>& word) { addressWaits().wake(&word); };
  return platform;
}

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
  return std::make_unique<Win32FileSource>(file, info);
}

}  // namespace orbelind::jet
