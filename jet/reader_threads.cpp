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

}  // namespace

ReaderThreads::ReaderThreads(std::size_t most) : shared_(std::make_shared<Shared>(most)) {}

ReaderThreads::~ReaderThreads() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
}

void ReaderThreads::startSoon() {
  Shared& shared = *shared_;
  const std::lock_guard lock(shared.mutex);
  if (shared.most <= 1 || shared.starterRuns || shared.threads != 0) return;
  try {
    // All of them: each start costs tens of microseconds, under Wine a millisecond, and a batch
    // that came before its threads would wait a round trip more.
    std::thread([owned = shared_] {
      const std::lock_guard spawning(owned->spawning);
      Shared::spawn(owned, owned->most - 1);
    }).detach();
    shared.starterRuns = true;
  } catch (const std::system_error&) {
    // The first batch starts them instead.
  }
}

void ReaderThreads::Shared::spawn(const std::shared_ptr<Shared>& shared, std::size_t count) {
  for (;;) {
    {
      const std::lock_guard lock(shared->mutex);
      if (shared->stopping || shared->threads >= count) return;
    }
    try {
      std::thread([owned = shared] { owned->work(); }).detach();
      const std::lock_guard lock(shared->mutex);
      ++shared->threads;
    } catch (const std::system_error&) {
      return;  // fewer threads: those running still make every read
    }
  }
}

void ReaderThreads::run(const FileSource& source, std::span<ReadRequest> requests) {
  Shared& shared = *shared_;
  if (requests.size() <= 1 || shared.most <= 1) {
    for (ReadRequest& request : requests)
      readOne(source, request);
    return;
  }
  const std::lock_guard one(running_);
  {
    const std::lock_guard lock(shared.mutex);
    shared.source = &source;
    shared.batch = requests;
    shared.next = 0;
    shared.finished = 0;
    ++shared.generation;
  }
  shared.wake.notify_all();
  // Threads start as a batch first needs them, each taking reads of it as soon as it runs: on
  // a file server the first reads are on their way while the last threads start. While they are
  // being started already, those running take the batch.
  const std::size_t wanted = std::min(shared.most, requests.size()) - 1;
  if (std::unique_lock spawning(shared.spawning, std::try_to_lock); spawning.owns_lock()) {
    Shared::spawn(shared_, wanted);
  }
  std::unique_lock lock(shared.mutex);
  shared.drain(lock);
  shared.done.wait(lock, [&] { return shared.finished == shared.batch.size(); });
  shared.batch = {};
  shared.source = nullptr;
}

void ReaderThreads::Shared::drain(std::unique_lock<std::mutex>& lock) {
  while (next < batch.size()) {
    ReadRequest& request = batch[next++];
    const FileSource& from = *source;
    lock.unlock();
    readOne(from, request);
    lock.lock();
    if (++finished == batch.size()) done.notify_all();
  }
}

void ReaderThreads::Shared::work() {
  std::unique_lock lock(mutex);
  std::uint64_t seen = 0;
  for (;;) {
    wake.wait(lock, [&] { return stopping || generation != seen; });
    if (stopping) return;
    seen = generation;
    drain(lock);
  }
}

}  // namespace orbelind::jet
