#pragma once

// For the platforms' file sources: the reads of a batch on a few threads of their own. A file
// server answers many requests at once, and only threads give reads in flight together on
// every platform (overlapped reads of a file complete one after another under Wine).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "jet/file_source.h"

namespace orbelind::jet {

// How reader threads start and sleep: each platform's cheapest. Under Wine the standard ones go
// through winpthreads: its thread start took about a millisecond, and its events made each wait
// and wake a call to the Wine server, so that the 31 reads of a batch reached a share over 2 to
// 4 ms.
struct ReaderPlatform {
  // Returns once `word` may hold another value than `seen`, or for no reason.
  void (*wait)(std::atomic<std::uint32_t>& word, std::uint32_t seen);
  // Wakes the threads waiting on `word`.
  void (*wake)(std::atomic<std::uint32_t>& word);
  // Runs `body(argument)` on a new thread, or on one parked after its last work; nothing when
  // none can be had.
  void* (*start)(void (*body)(void*), void* argument);
  // Waits for a thread that start() gave to have ended, to the last of its exit, or to have
  // returned from `body` and be parked where it holds nothing, and lets it go. A program may end
  // soon after: under Wine, threads still ending then were cut off holding a lock that the
  // program's end waits for, and about one run in a hundred never ended.
  void (*join)(void* thread);
  // The threads each new one starts before it reads, where a start is dear (half a millisecond
  // under Wine), so that the starts overlap; or 0: the first new one starts all the others, where
  // starts are cheap. On Linux, starts side by side held up the reads of the thread that waits
  // for them, each wanting the process's memory map.
  std::size_t startsEach;

  // The C++ library's. Its std::atomic::wait in the Windows edition's library can miss a wake.
  static ReaderPlatform standard();
};

// This platform's own, as its file source uses them.
ReaderPlatform readerPlatform();

// Threads whose work is done but which may still be ending, joined when this goes or the next
// time runSideBySide() is handed it: so that their ends, each some hundreds of microseconds
// under Wine, overlap what their starter does meanwhile.
class EndingThreads {
 public:
  EndingThreads() = default;
  ~EndingThreads() { joinAll(); }
  EndingThreads(const EndingThreads&) = delete;
  EndingThreads& operator=(const EndingThreads&) = delete;

  void joinAll() noexcept;

 private:
  friend void runSideBySide(std::size_t, const ReaderPlatform&,
                            const std::function<void(std::size_t)>&, EndingThreads&);
  void (*join_)(void*) = nullptr;
  std::vector<void*> threads_;
};

// Runs work(0) on the calling thread and work(1) to work(count - 1) on threads of their own,
// started as `platform` starts reader threads, and returns once every one has returned; their
// threads are left to `ending`. Where a thread cannot be had, its starter runs its part: each
// part should take what is left of a shared task, so that it does not matter which thread runs
// it or when.
void runSideBySide(std::size_t count, const ReaderPlatform& platform,
                   const std::function<void(std::size_t)>& work, EndingThreads& ending);

class ReaderThreads {
 public:
  // At most `most` reads at once, the calling thread's included.
  explicit ReaderThreads(std::size_t most, ReaderPlatform platform = readerPlatform());
  // Tells the threads to end and waits until they have.
  ~ReaderThreads();
  ReaderThreads(const ReaderThreads&) = delete;
  ReaderThreads& operator=(const ReaderThreads&) = delete;

  // Reads each of `requests` with source.readAll(), many at once, and returns when all are
  // done. The threads start when a batch first needs them and wait for the next batch.
  void run(const FileSource& source, std::span<ReadRequest> requests);

  // At most `count` reads at once from here on, the calling thread's included, up to the most
  // given at the start: threads beyond them are not started until allowed again.
  void allow(std::size_t count);

  // All the threads allowed start now, while the caller goes on, so that the first batch need
  // not wait for them: for a file that turned out to be on a share, while its first pages are
  // read. Once only: later calls, from any thread, do nothing.
  void startSoon();

 private:
  // One thread's place to wait, its count of calls. Each waits on its own: waking a hundred
  // threads on one word or condition takes a millisecond or two, as they wake one after another.
  struct Waiter {
    std::atomic<std::uint32_t> calls{0};
  };

  // What the threads share with their owner; the last of them to end frees it.
  struct Shared {
    Shared(std::size_t mostAtOnce, ReaderPlatform platformCalls);
    // Wakes the thread waiting at `waiter`; safe before it first waits.
    void call(Waiter& waiter) const;
    // Waits at `waiter` until it is called after `seen` calls, or `done` holds.
    template <typename Done>
    std::uint32_t waitAt(Waiter& waiter, std::uint32_t seen, Done done) const;
    // Asks for `count` threads in all, started as startMore() goes.
    void want(std::size_t count);
    // Starts up to `count` of the threads wanted and not yet started, each of which then starts
    // up to `theirs` more.
    static void startMore(const std::shared_ptr<Shared>& shared, std::size_t count,
                          std::size_t theirs);
    // Starts up to `count` threads from outside them, which start the rest.
    static void startFromOutside(const std::shared_ptr<Shared>& shared, std::size_t count);
    // What a new thread is handed: its owner's state, its number and the threads it starts.
    struct Start {
      std::shared_ptr<Shared> shared;
      std::size_t worker;
      std::size_t starts;
    };
    // The new thread's body, given its Start, which it frees.
    static void begin(void* start);
    // Reads requests of the open batch until none is left to take.
    void drain();
    static void work(const std::shared_ptr<Shared>& shared, std::size_t worker);
    // Wakes the threads that `worker` wakes, those below `below`: the owner wakes a few, each
    // of them a few more, so that no thread wakes a hundred one after another.
    void callFrom(std::size_t worker, std::size_t below);

    const std::size_t most;
    const ReaderPlatform platform;
    std::unique_ptr<Waiter[]> waiters;  // one for each thread but the owner's
    // Each thread started, for its join; set by its starter while counted in `starters`.
    std::unique_ptr<std::atomic<void*>[]> threads;
    Waiter owner;                          // where the owner waits for the end of a batch
    std::atomic<std::size_t> allowed;      // reads at once allowed, the owner's included
    std::atomic<std::size_t> wanted{0};    // threads asked for so far
    std::atomic<std::size_t> starting{0};  // the next thread's number
    std::atomic<std::size_t> starters{0};  // threads in startMore()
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
