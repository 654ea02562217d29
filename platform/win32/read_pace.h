#pragma once

#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orbelind::platform::win32 {

// Whether a file comes from a device or a server, told by how long its reads take: Windows
// cannot tell whether bytes are in its cache without reading them. One slow read alone may be
// the machine's rather than the file's (page faults into new memory, a thread preempted): under
// Wine on a loaded machine about one local read in a few hundred took 0.1 to 0.5 ms, and each
// such read had the reader threads started and a file on a local disk read as a share's. From a
// share or a device every read is slow: the file counts as slow once two of its last four
// reads were. Reads on several threads at once count in the order they end.
class ReadPace {
 public:
  // Counts a read of `bytes` that took `took`; true when it came slow and the file counts as
  // slow now.
  bool slow(std::chrono::steady_clock::duration took, std::size_t bytes) noexcept {
    const bool seemsSlow = !cameQuick(took, bytes);
    std::uint32_t now = recent_.load(std::memory_order_relaxed);
    std::uint32_t next = 0;
    do {
      next = ((now << 1U) | (seemsSlow ? 1U : 0U)) & kLastFour;
    } while (!recent_.compare_exchange_weak(now, next, std::memory_order_relaxed));
    return seemsSlow && std::popcount(next) >= 2;
  }

 private:
  // A read this quick came from memory, not from a device or a server: 0.1 ms and 1 ns a byte,
  // where a cache copies many bytes a nanosecond and a network round trip takes longer.
  static bool cameQuick(std::chrono::steady_clock::duration took, std::size_t bytes) noexcept {
    return took < std::chrono::microseconds(100) + std::chrono::nanoseconds(bytes);
  }

  static constexpr std::uint32_t kLastFour = 0xF;
  std::atomic<std::uint32_t> recent_{0};  // a bit for each of the last reads, the newest lowest
};

}  // namespace orbelind::platform::win32
