#pragma once

// For the platforms' file sources: the reads of a batch on a few threads of their own. A file
// server answers many requests at once, and only threads give reads in flight together on
// every platform (overlapped reads of a file complete one after another under Wine).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "jet/file_source.h"

namespace orbelind::jet {

class ReaderThreads {
 public:
  // At most `most` reads at once, the calling thread's included.
  explicit ReaderThreads(std::size_t most);
  // Tells the threads to end and does not wait for them: ending each costs its exit, which a
  // program closing its catalogue need not wait for, on every thread in turn.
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
  // What the threads share with their owner; the last of them to end frees it.
  struct Shared {
    explicit Shared(std::size_t mostAtOnce) : most(mostAtOnce) {}
    // Starts threads until there are `count`; the caller holds spawning.
    static void spawn(const std::shared_ptr<Shared>& shared, std::size_t count);
    // Takes requests of the batch until none is left; the lock is held on entry and on return.
    void drain(std::unique_lock<std::mutex>& lock);
    void work();

    const std::size_t most;
    std::mutex spawning;  // one starter of threads at a time
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::size_t threads = 0;
    bool starterRuns = false;
    const FileSource* source = nullptr;
    std::span<ReadRequest> batch;
    std::size_t next = 0;
    std::size_t finished = 0;
    std::uint64_t generation = 0;
    bool stopping = false;
  };

  std::mutex running_;  // one batch at a time
  std::shared_ptr<Shared> shared_;
};

}  // namespace orbelind::jet
