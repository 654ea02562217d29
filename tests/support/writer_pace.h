#pragma once

#include <algorithm>
#include <chrono>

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

}  // namespace orbelind::testing
