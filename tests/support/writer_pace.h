#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/one_state.h"
#include "jet/writer/host_writer.h"

namespace orbelind::testing {

// A pace for `writer` that leaves a read, once it met a commit, time to find the file settled
// a while later, however fast this build reads and writes (a sanitizer's build, a busy
// machine), and longer than a read waits for the file to settle once it met a writer at
// work: most reads then meet no commit, and many meet one. `read` is one read of the file
// as the test's reader makes it; it and five commits are timed here. Never less than `least`.
template <class Read>
std::chrono::steady_clock::duration calmPace(jet::HostWriter& writer, Read read,
                                             std::chrono::steady_clock::duration least) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  for (int i = 0; i < 5; ++i)
    read();
  const auto oneRead = (Clock::now() - start) / 5;
  start = Clock::now();
  for (int i = 0; i < 5; ++i)
    writer.commit();
  const auto oneCommit = (Clock::now() - start) / 5;
  return std::max<Clock::duration>(
      {least, 4 * catalogue::kLongestCommit, 10 * oneCommit, 10 * oneRead});
}

// Writers that never pause, over one file: three going round states of their own, and one
// writing the header again and again, so that the file never stays the same long enough for
// a read to stand, however the machine shares its time between them. Made before `start()`,
// since each writes its first state over the file.
class RestlessWriters {
 public:
  explicit RestlessWriters(const std::string& path) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed)
      writers_.push_back(std::make_unique<jet::HostWriter>(
          path, jet::HostWriterOptions{.rows = 3000, .states = 4, .seed = seed}));
  }
  RestlessWriters(const RestlessWriters&) = delete;
  RestlessWriters& operator=(const RestlessWriters&) = delete;
  ~RestlessWriters() { stop(); }

  void start() {
    using namespace std::chrono_literals;
    for (std::size_t i = 0; i + 1 < writers_.size(); ++i)
      threads_.emplace_back([this, i] { writers_[i]->run(120s, 0s, stop_); });
    threads_.emplace_back([this] {
      while (!stop_.load(std::memory_order_relaxed))
        writers_.back()->touch();
    });
  }
  void stop() {
    stop_ = true;
    for (std::thread& thread : threads_)
      thread.join();
    threads_.clear();
  }

 private:
  std::vector<std::unique_ptr<jet::HostWriter>> writers_;
  std::atomic<bool> stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orbelind::testing
