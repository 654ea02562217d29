// Threads kept once their work is done: each work runs once, is over when its wait returns, and
// a parked thread takes the next work rather than a new thread starting.
#include "platform/win32/kept_threads.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace orbelind::platform::win32 {
namespace {

struct Work {
  std::atomic<bool> mayEnd{true};
  std::atomic<bool> ended{false};
  DWORD thread = 0;
};

void doWork(void* given) {
  auto& work = *static_cast<Work*>(given);
  work.thread = GetCurrentThreadId();
  while (!work.mayEnd)
    std::this_thread::yield();
  // Late, so that a wait that returned early would see it unset.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  work.ended = true;
}

TEST(KeptThreads, AThreadWhoseWorkIsDoneTakesTheNextWorkAndOneBusyDoesNot) {
  ASSERT_TRUE(keptThreadsAvailable());
  Work first;
  void* run = runOnKeptThread(&doWork, &first);
  ASSERT_NE(run, nullptr);
  awaitKeptThread(run);
  EXPECT_TRUE(first.ended);
  EXPECT_NE(first.thread, GetCurrentThreadId());

  Work busy;
  busy.mayEnd = false;
  void* const busyRun = runOnKeptThread(&doWork, &busy);
  ASSERT_NE(busyRun, nullptr);
  Work beside;
  void* const besideRun = runOnKeptThread(&doWork, &beside);
  ASSERT_NE(besideRun, nullptr);
  awaitKeptThread(besideRun);
  EXPECT_TRUE(beside.ended);
  EXPECT_FALSE(busy.ended);
  busy.mayEnd = true;
  awaitKeptThread(busyRun);
  EXPECT_TRUE(busy.ended);
  // The last parked goes first: the thread of the first work took the busy one.
  EXPECT_EQ(busy.thread, first.thread);
  EXPECT_NE(beside.thread, busy.thread);
}

// Eight threads each run work after work, waiting for each: every work has ended when its wait
// returns, and the threads that ran them are few, parked and taken again.
TEST(KeptThreads, ManyStartersEachWaitForTheirOwnWorkOnFewThreads) {
  constexpr int kStarters = 8;
  constexpr int kEach = 100;
  std::mutex lock;
  std::set<DWORD> threads;
  std::atomic<int> early{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> starters;
  for (int s = 0; s < kStarters; ++s) {
    starters.emplace_back([&] {
      for (int n = 0; n < kEach; ++n) {
        Work work;
        void* const run = runOnKeptThread(
            [](void* given) {
              auto& w = *static_cast<Work*>(given);
              w.thread = GetCurrentThreadId();
              // Now and then long enough for the other starters to come meanwhile.
              if (w.thread % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
              w.ended = true;
            },
            &work);
        if (run == nullptr) {
          ++failed;
          continue;
        }
        awaitKeptThread(run);
        if (!work.ended) ++early;
        const std::lock_guard hold(lock);
        threads.insert(work.thread);
      }
    });
  }
  for (std::thread& starter : starters)
    starter.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(early, 0);
  // Made anew each time, they would be 800; the earlier test's two may be among them.
  EXPECT_LE(threads.size(), std::size_t{kStarters + 2});
}

}  // namespace
}  // namespace orbelind::platform::win32
