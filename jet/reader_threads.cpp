#include "jet/reader_threads.h"

#include <algorithm>
#include <system_error>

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

ReaderThreads::~ReaderThreads() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (starter_.joinable()) starter_.join();
  for (std::thread& thread : threads_)
    thread.join();
}

void ReaderThreads::startSoon() {
  const std::lock_guard lock(mutex_);
  if (most_ <= 1 || starter_.joinable() || !threads_.empty()) return;
  try {
    // A few at first: each costs its start, and a batch that needs more starts them.
    starter_ = std::thread([this] {
      const std::lock_guard spawning(spawning_);
      spawn(std::min<std::size_t>(most_ - 1, kFirstThreads));
    });
  } catch (const std::system_error&) {
    // The first batch starts them instead.
  }
}

void ReaderThreads::spawn(std::size_t count) {
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_ || threads_.size() >= count) return;
    }
    try {
      std::thread thread([this] { work(); });
      const std::lock_guard lock(mutex_);
      threads_.push_back(std::move(thread));
    } catch (const std::system_error&) {
      return;  // fewer threads: those running still make every read
    }
  }
}

void ReaderThreads::run(const FileSource& source, std::span<ReadRequest> requests) {
  if (requests.size() <= 1 || most_ <= 1) {
    for (ReadRequest& request : requests)
      readOne(source, request);
    return;
  }
  const std::lock_guard one(running_);
  {
    const std::lock_guard lock(mutex_);
    source_ = &source;
    batch_ = requests;
    next_ = 0;
    finished_ = 0;
    ++generation_;
  }
  wake_.notify_all();
  // Threads start as a batch first needs them, each taking reads of it as soon as it runs: on
  // a file server the first reads are on their way while the last threads start. While they are
  // being started already, those running take the batch.
  const std::size_t wanted = std::min(most_, requests.size()) - 1;
  if (std::unique_lock spawning(spawning_, std::try_to_lock); spawning.owns_lock()) {
    spawn(wanted);
  }
  std::unique_lock lock(mutex_);
  drain(lock);
  done_.wait(lock, [&] { return finished_ == batch_.size(); });
  batch_ = {};
  source_ = nullptr;
}

void ReaderThreads::drain(std::unique_lock<std::mutex>& lock) {
  while (next_ < batch_.size()) {
    ReadRequest& request = batch_[next_++];
    const FileSource& source = *source_;
    lock.unlock();
    readOne(source, request);
    lock.lock();
    if (++finished_ == batch_.size()) done_.notify_all();
  }
}

void ReaderThreads::work() {
  std::unique_lock lock(mutex_);
  std::uint64_t seen = 0;
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    drain(lock);
  }
}

}  // namespace orbelind::jet
