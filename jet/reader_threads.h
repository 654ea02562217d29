#pragma once

// For the platforms' file sources: the reads of a batch on a few threads of their own. A file
// server answers many requests at once, and only threads give reads in flight together on
// every platform (overlapped reads of a file complete one after another under Wine).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "jet/file_source.h"

namespace orbelind::jet {

// How a reader thread sleeps until it is called: each platform's cheapest wait on a word. The
// standard one goes under Windows through winpthreads' events, each wait and wake a call to the
// Wine server, and the 31 reads of a batch then reached a share over 2 to 4 ms.
struct ReaderParking {
  // Returns once `word` may hold another value than `seen`, or for no reason.
  void (*wait)(std::atomic<std::uint32_t>& word, std::uint32_t seen);
  // Wakes the threads waiting on `word`.
  void (*wake)(std::atomic<std::uint32_t>& word);

  static ReaderParking standard();
};

class ReaderThreads {
 public:
  // At most `most` reads at once, the calling thread's included.
  explicit ReaderThreads(std::size_t most, ReaderParking parking = ReaderParking::standard());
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
  // Once only: later calls, from any thread, do nothing.
  void startSoon();

 private:
  // One thread's place to wait, its count of calls. Each waits on its own: waking a hundred
  // threads on one word or condition takes a millisecond or two, as they wake one after another.
  struct Waiter {
    std::atomic<std::uint32_t> calls{0};
  };

  // What the threads share with their owner; the last of them to end frees it.
  struct Shared {
    Shared(std::size_t mostAtOnce, ReaderParking parkingOfThePlatform);
    // Wakes the thread waiting at `waiter`; safe before it first waits.
    void call(Waiter& waiter) const;
    // Waits at `waiter` until it is called after `seen` calls, or `done` holds.
    template <typename Done>
    std::uint32_t waitAt(Waiter& waiter, std::uint32_t seen, Done done) const;
    // Starts threads until there are `count`; the caller holds spawning.
    static void spawn(const std::shared_ptr<Shared>& shared, std::size_t count);
    // Reads requests of the open batch until none is left to take.
    void drain();
    void work(std::size_t worker);
    // Wakes the threads that `worker` wakes, those below `below`: the owner wakes a few, each
    // of them a few more, so that no thread wakes a hundred one after another.
    void callFrom(std::size_t worker, std::size_t below);

    const std::size_t most;
    const ReaderParking parking;
    std::unique_ptr<Waiter[]> waiters;  // one for each thread but the owner's
    Waiter owner;                       // where the owner waits for the end of a batch
    std::mutex spawning;                // one starter of threads at a time
    std::atomic<std::size_t> started{0};
    std::atomic<bool> starterRuns{false};
    std::atomic<bool> stopping{false};
    // The open batch: its requests, and in one word the batch's number, its size and the next
    // request to take, so that a thread late from the batch before takes nothing of it.
    const FileSource* source = nullptr;
    std::span<ReadRequest> batch;
    std::atomic<std::uint64_t> claims{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<std::size_t> called{0};  // the threads woken for the open batch
  };

  std::mutex running_;  // one batch at a time
  std::shared_ptr<Shared> shared_;
};

}  // namespace orbelind::jet
