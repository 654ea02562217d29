#pragma once

// For the platforms' file sources: the reads of a batch on a few threads of their own. A file
// server answers many requests at once, and only threads give reads in flight together on
// every platform (overlapped reads of a file complete one after another under Wine).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "jet/file_source.h"

namespace orbelind::jet {

class ReaderThreads {
 public:
  // At most `most` reads at once, the calling thread's included.
  explicit ReaderThreads(std::size_t most) : most_(most) { threads_.reserve(most); }
  ~ReaderThreads();
  ReaderThreads(const ReaderThreads&) = delete;
  ReaderThreads& operator=(const ReaderThreads&) = delete;

  // Reads each of `requests` with source.readAll(), many at once, and returns when all are
  // done. The threads start when a batch first needs them and wait for the next batch.
  void run(const FileSource& source, std::span<ReadRequest> requests);

  // The threads are started now, on a thread of their own, so that the first batch need not
  // wait for them: for a file that turned out to be on a share, while its first pages are read.
  void startSoon();

 private:
  void work();
  // Starts threads until there are `count`; the caller holds spawning_.
  void spawn(std::size_t count);
  // Takes requests of the batch until none is left; the lock is held on entry and on return.
  void drain(std::unique_lock<std::mutex>& lock);

  static constexpr std::size_t kFirstThreads = 63;
  std::size_t most_;
  std::mutex running_;   // one batch at a time
  std::mutex spawning_;  // one starter of threads at a time
  std::thread starter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  const FileSource* source_ = nullptr;
  std::span<ReadRequest> batch_;
  std::size_t next_ = 0;
  std::size_t finished_ = 0;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
};

}  // namespace orbelind::jet
