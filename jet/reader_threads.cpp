#include "jet/reader_threads.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>

namespace orbelind::jet {
namespace {

void readOne(const FileSource& source, ReadRequest& request) {
  try {
    request.got = source.readAll(request.offset, request.parts);
  } catch (const ReadFailure& failure) {
    request.failure = failure.what();
  } catch (const std::exception& failure) {
    request.failure = failure.what();
  }
}

// The threads each woken thread wakes in turn.
constexpr std::size_t kFanOut = 4;

// The claim word: the batch's number, its size and the next request to take.
constexpr unsigned kCountBits = 20;
constexpr std::uint64_t kCountMask = (std::uint64_t{1} << kCountBits) - 1;
constexpr std::size_t kMostInABatch = kCountMask;

std::uint64_t claimWord(std::uint64_t number, std::size_t size, std::size_t next) {
  return number << (2 * kCountBits) | std::uint64_t{size} << kCountBits | next;
}

// What the threads of runSideBySide() share; the last to let go frees it.
struct SideBySide {
  SideBySide(std::size_t parts, const ReaderPlatform& platformCalls,
             const std::function<void(std::size_t)>& task)
      : count(parts),
        platform(platformCalls),
        work(&task),
        threads(std::make_unique<std::atomic<void*>[]>(parts)),
        unfinished(static_cast<std::uint32_t>(parts - 1)) {}
  const std::size_t count;
  const ReaderPlatform platform;
  const std::function<void(std::size_t)>* work;  // the caller's, which outlives every part
  // Each part's thread, for its join; set by its starter before its own part returns.
  std::unique_ptr<std::atomic<void*>[]> threads;
  std::atomic<std::size_t> next{1};       // the next part to start
  std::atomic<std::uint32_t> unfinished;  // parts but the caller's not yet returned
};

struct SideBySideStart {
  std::shared_ptr<SideBySide> shared;
  std::size_t part;
  std::size_t starts;
};

void runPart(const std::shared_ptr<SideBySide>& shared, std::size_t part) {
  (*shared->work)(part);
  if (shared->unfinished.fetch_sub(1) == 1) shared->platform.wake(shared->unfinished);
}

void startParts(const std::shared_ptr<SideBySide>& shared, std::size_t count, std::size_t theirs);

void beginPart(void* start) {
  const std::unique_ptr<SideBySideStart> own(static_cast<SideBySideStart*>(start));
  startParts(own->shared, own->starts, own->shared->platform.startsEach);
  runPart(own->shared, own->part);
}

// Starts up to `count` parts, each starting up to `theirs` more; a part that gets no thread is
// run here.
void startParts(const std::shared_ptr<SideBySide>& shared, std::size_t count, std::size_t theirs) {
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t part = shared->next.fetch_add(1);
    if (part >= shared->count) return;
    void* thread = nullptr;
    try {
      auto start = std::make_unique<SideBySideStart>(SideBySideStart{shared, part, theirs});
      thread = shared->platform.start(&beginPart, start.get());
      if (thread != nullptr) (void)start.release();
    } catch (const std::bad_alloc&) {
    }
    if (thread == nullptr) {
      runPart(shared, part);
    } else {
      shared->threads[part] = thread;
    }
  }
}

}  // namespace

void EndingThreads::joinAll() noexcept {
  for (void* thread : threads_)
    join_(thread);
  threads_.clear();
}

void runSideBySide(std::size_t count, const ReaderPlatform& platform,
                   const std::function<void(std::size_t)>& work, EndingThreads& ending) {
  // Those of the call before have ended by now, or nearly.
  ending.joinAll();
  if (count <= 1) {
    if (count == 1) work(0);
    return;
  }
  std::shared_ptr<SideBySide> shared;
  try {
    shared = std::make_shared<SideBySide>(count, platform, work);
    ending.threads_.reserve(count - 1);
  } catch (const std::bad_alloc&) {
    for (std::size_t part = 0; part < count; ++part)
      work(part);
    return;
  }
  // Where starts are cheap this thread starts them all, as the first reader thread does; it
  // begins its own part a few tens of microseconds later.
  if (platform.startsEach == 0) {
    startParts(shared, SIZE_MAX, 0);
  } else {
    startParts(shared, 1, platform.startsEach);
  }
  work(0);
  // Parts not started yet are run here: the task is done, and none may be left unclaimed.
  for (std::size_t part = shared->next.fetch_add(1); part < count; part = shared->next.fetch_add(1))
    runPart(shared, part);
  for (std::uint32_t left = shared->unfinished.load(); left != 0; left = shared->unfinished.load())
    platform.wait(shared->unfinished, left);
  ending.join_ = platform.join;
  for (std::size_t part = 1; part < count; ++part) {
    if (void* thread = shared->threads[part].exchange(nullptr)) ending.threads_.push_back(thread);
  }
}

ReaderPlatform ReaderPlatform::standard() {
  return {[](std::atomic<std::uint32_t>& word, std::uint32_t seen) { word.wait(seen); },
          [](std::atomic<std::uint32_t>& word) { word.notify_all(); },
          [](void (*body)(void*), void* argument) -> void* {
            try {
              return new std::thread(body, argument);
            } catch (const std::system_error&) {
              return nullptr;
            } catch (const std::bad_alloc&) {
              return nullptr;
            }
          },
          [](void* thread) {
            const std::unique_ptr<std::thread> own(static_cast<std::thread*>(thread));
            own->join();
          },
          0};
}

ReaderThreads::Shared::Shared(std::size_t mostAtOnce, ReaderPlatform platformCalls)
    : most(std::max<std::size_t>(mostAtOnce, 1)),
      platform(platformCalls),
      waiters(std::make_unique<Waiter[]>(most - 1)),
      threads(std::make_unique<std::atomic<void*>[]>(most - 1)),
      allowed(most) {}

void ReaderThreads::Shared::call(Waiter& waiter) const {
  waiter.calls.fetch_add(1, std::memory_order_release);
  platform.wake(waiter.calls);
}

template <typename Done>
std::uint32_t ReaderThreads::Shared::waitAt(Waiter& waiter, std::uint32_t seen, Done done) const {
  for (;;) {
    const std::uint32_t calls = waiter.calls.load(std::memory_order_acquire);
    if (calls != seen || done()) return calls;
    platform.wait(waiter.calls, seen);
  }
}

ReaderThreads::ReaderThreads(std::size_t most, ReaderPlatform platform)
    : shared_(std::make_shared<Shared>(most, platform)) {}

ReaderThreads::~ReaderThreads() {
  Shared& shared = *shared_;
  shared.stopping = true;
  shared.callFrom(SIZE_MAX, shared.most - 1);
  // A start under way is as short as a start, and starts no more once it sees `stopping`.
  while (shared.starters != 0)
    std::this_thread::yield();
  for (std::size_t worker = 0; worker + 1 < shared.most; ++worker) {
    if (void* thread = shared.threads[worker].exchange(nullptr)) shared.platform.join(thread);
  }
}

void ReaderThreads::allow(std::size_t count) {
  shared_->allowed = std::clamp<std::size_t>(count, 1, shared_->most);
}

void ReaderThreads::startSoon() {
  Shared& shared = *shared_;
  const std::size_t allowed = shared.allowed;
  if (allowed <= 1 || shared.wanted.load() >= allowed - 1) return;
  // All of them: a batch that came before its threads would wait a round trip more.
  shared.want(allowed - 1);
  Shared::startFromOutside(shared_, 1);
}

void ReaderThreads::Shared::want(std::size_t count) {
  std::size_t now = wanted.load();
  while (now < count && !wanted.compare_exchange_weak(now, count)) {
  }
}

void ReaderThreads::Shared::startFromOutside(const std::shared_ptr<Shared>& shared,
                                             std::size_t count) {
  const std::size_t each = shared->platform.startsEach;
  startMore(shared, count, each == 0 ? SIZE_MAX : each);
}

void ReaderThreads::Shared::startMore(const std::shared_ptr<Shared>& shared, std::size_t count,
                                      std::size_t theirs) {
  ++shared->starters;
  const struct Done {
    Shared& shared;
    ~Done() { --shared.starters; }
  } done{*shared};
  for (std::size_t n = 0; n < count && !shared->stopping; ++n) {
    std::size_t worker = shared->starting.load();
    do {
      if (worker >= shared->wanted.load()) return;
    } while (!shared->starting.compare_exchange_weak(worker, worker + 1));
    try {
      auto start = std::make_unique<Start>(Start{shared, worker, theirs});
      // A thread that cannot be had leaves its number unused: those running make every read.
      void* const thread = shared->platform.start(&Shared::begin, start.get());
      if (thread == nullptr) return;
      (void)start.release();
      shared->threads[worker] = thread;
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

void ReaderThreads::Shared::begin(void* start) {
  const std::unique_ptr<Start> own(static_cast<Start*>(start));
  startMore(own->shared, own->starts, own->shared->platform.startsEach);
  work(own->shared, own->worker);
}

void ReaderThreads::Shared::callFrom(std::size_t worker, std::size_t below) {
  // The owner (SIZE_MAX) wakes the first few; thread i wakes (i + 1) * kFanOut and the next.
  const std::size_t first = worker == SIZE_MAX ? 0 : (worker + 1) * kFanOut;
  for (std::size_t i = first; i < first + kFanOut && i < below; ++i)
    call(waiters[i]);
}

void ReaderThreads::run(const FileSource& source, std::span<ReadRequest> requests) {
  Shared& shared = *shared_;
  if (requests.size() <= 1 || shared.most <= 1) {
    for (ReadRequest& request : requests)
      readOne(source, request);
    return;
  }
  if (requests.size() > kMostInABatch) {
    run(source, requests.first(kMostInABatch));
    run(source, requests.subspan(kMostInABatch));
    return;
  }
  const std::lock_guard one(running_);
  const std::uint64_t number = (shared.claims.load() >> (2 * kCountBits)) + 1;
  shared.source = &source;
  shared.batch = requests;
  shared.finished = 0;
  const std::size_t wanted = std::min(shared.allowed.load(), requests.size()) - 1;
  shared.want(wanted);
  shared.called = std::min(wanted, shared.starting.load());
  shared.claims.store(claimWord(number, requests.size(), 0), std::memory_order_release);
  shared.callFrom(SIZE_MAX, shared.called);
  // Threads start as a batch first needs them, each taking reads of it as soon as it runs: on
  // a file server the first reads are on their way while the last threads start. While some
  // are being started already, the batch does not wait for another start, and once some have
  // started, the first of them starts those the batch wants more.
  if (shared.starters == 0 && shared.called == 0) Shared::startFromOutside(shared_, 1);
  shared.drain();
  for (std::uint32_t seen = shared.owner.calls; shared.finished != requests.size();)
    seen = shared.waitAt(shared.owner, seen, [&] { return shared.finished == requests.size(); });
}

void ReaderThreads::Shared::drain() {
  std::uint64_t word = claims.load(std::memory_order_acquire);
  for (;;) {
    const std::size_t size = (word >> kCountBits) & kCountMask;
    const std::size_t next = word & kCountMask;
    if (next >= size) return;
    if (!claims.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel)) continue;
    // Taken: the batch stays open until this read is done, so its requests are those read here.
    readOne(*source, batch[next]);
    if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == size) call(owner);
    word = claims.load(std::memory_order_acquire);
  }
}

void ReaderThreads::Shared::work(const std::shared_ptr<Shared>& shared, std::size_t worker) {
  Shared& own = *shared;
  Waiter& waiter = own.waiters[worker];
  std::uint32_t seen = waiter.calls;
  // The open batch may still have reads to take, for this thread and for those it wakes.
  own.callFrom(worker, own.called);
  own.drain();
  for (;;) {
    seen = own.waitAt(waiter, seen, [&] { return own.stopping.load(); });
    if (own.stopping) {
      own.callFrom(worker, own.most - 1);
      return;
    }
    own.callFrom(worker, own.called);
    // More threads allowed: the first thread woken starts them, not the owner, whose batch
    // would wait for each start (and under Wine a program's 61st thread takes 13 to 35 ms).
    if (worker == 0 && own.starters == 0 && own.starting < own.wanted) {
      startMore(shared, 1, own.platform.startsEach == 0 ? SIZE_MAX : own.platform.startsEach);
    }
    own.drain();
  }
}

}  // namespace orbelind::jet
