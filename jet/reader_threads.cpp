#include "jet/reader_threads.h"

#include <algorithm>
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

}  // namespace

ReaderParking ReaderParking::standard() {
  return {[](std::atomic<std::uint32_t>& word, std::uint32_t seen) { word.wait(seen); },
          [](std::atomic<std::uint32_t>& word) { word.notify_all(); }};
}

ReaderThreads::Shared::Shared(std::size_t mostAtOnce, ReaderParking parkingOfThePlatform)
    : most(std::max<std::size_t>(mostAtOnce, 1)),
      parking(parkingOfThePlatform),
      waiters(std::make_unique<Waiter[]>(most - 1)) {}

void ReaderThreads::Shared::call(Waiter& waiter) const {
  waiter.calls.fetch_add(1, std::memory_order_release);
  parking.wake(waiter.calls);
}

template <typename Done>
std::uint32_t ReaderThreads::Shared::waitAt(Waiter& waiter, std::uint32_t seen, Done done) const {
  for (;;) {
    const std::uint32_t calls = waiter.calls.load(std::memory_order_acquire);
    if (calls != seen || done()) return calls;
    parking.wait(waiter.calls, seen);
  }
}

ReaderThreads::ReaderThreads(std::size_t most, ReaderParking parking)
    : shared_(std::make_shared<Shared>(most, parking)) {}

ReaderThreads::~ReaderThreads() {
  shared_->stopping = true;
  shared_->callFrom(SIZE_MAX, shared_->most - 1);
}

void ReaderThreads::startSoon() {
  if (shared_->most <= 1 || shared_->started != 0 || shared_->starterRuns.exchange(true)) return;
  try {
    // All of them: each start costs tens of microseconds, under Wine a millisecond, and a batch
    // that came before its threads would wait a round trip more.
    std::thread([owned = shared_] {
      const std::lock_guard spawning(owned->spawning);
      Shared::spawn(owned, owned->most - 1);
    }).detach();
  } catch (const std::system_error&) {
    // The first batch starts them instead.
  }
}

void ReaderThreads::Shared::spawn(const std::shared_ptr<Shared>& shared, std::size_t count) {
  for (std::size_t worker = shared->started; worker < count && !shared->stopping; ++worker) {
    try {
      std::thread([owned = shared, worker] { owned->work(worker); }).detach();
    } catch (const std::system_error&) {
      return;  // fewer threads: those running still make every read
    }
    ++shared->started;
  }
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
  const std::size_t wanted = std::min(shared.most, requests.size()) - 1;
  shared.called = std::min(wanted, shared.started.load());
  shared.claims.store(claimWord(number, requests.size(), 0), std::memory_order_release);
  shared.callFrom(SIZE_MAX, shared.called);
  // Threads start as a batch first needs them, each taking reads of it as soon as it runs: on
  // a file server the first reads are on their way while the last threads start. While they are
  // being started already, those running take the batch.
  if (std::unique_lock spawning(shared.spawning, std::try_to_lock); spawning.owns_lock()) {
    Shared::spawn(shared_, wanted);
  }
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

void ReaderThreads::Shared::work(std::size_t worker) {
  Waiter& waiter = waiters[worker];
  std::uint32_t seen = waiter.calls;
  drain();  // a batch that started this thread may still have reads to take
  for (;;) {
    seen = waitAt(waiter, seen, [&] { return stopping.load(); });
    if (stopping) {
      callFrom(worker, most - 1);
      return;
    }
    callFrom(worker, called);
    drain();
  }
}

}  // namespace orbelind::jet
