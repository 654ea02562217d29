// A file counts as slow from how long its reads take, but not from one slow read alone.
#include "platform/win32/read_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace orbelind::platform::win32 {
namespace {

using std::chrono::microseconds;

// Each read of a page, quick ('.', 5 µs) or slow ('s', 2 ms), and what the pace says after each:
// '.' quick, 's' the file counts as slow.
std::string judged(const std::string& reads) {
  ReadPace pace;
  std::string said;
  for (const char read : reads) {
    const microseconds took = read == 's' ? microseconds(2000) : microseconds(5);
    said += pace.slow(took, 2048) ? 's' : '.';
  }
  return said;
}

TEST(ReadPace, TwoSlowReadsOfTheLastFourMakeTheFileSlowAndOneAloneDoesNot) {
  struct Case {
    std::string reads;
    std::string said;
  };
  const Case cases[] = {
      // A share: from the second read on.
      {"ssssss", ".sssss"},
      // A local disk with a hiccup now and then.
      {"....s.......s....", "................."},
      // Pages cached and not, in turn: slow ones close together still count.
      {"s.s.s..s", "..s.s..s"},
      // A quick read is quick whatever came before.
      {"sss.", ".ss."},
      // Slow ones four apart are alone again.
      {"s...s...s", "........."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(judged(c.reads), c.said) << c.reads;
}

TEST(ReadPace, ALargeReadMayTakeLongerAndStillBeQuick) {
  ReadPace pace;
  // 1 MiB copied in 0.9 ms is a copy from memory; the same time for one page is a round trip.
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(pace.slow(microseconds(900), std::size_t{1} << 20));
  EXPECT_FALSE(pace.slow(microseconds(900), 2048));
  EXPECT_TRUE(pace.slow(microseconds(900), 2048));
}

}  // namespace
}  // namespace orbelind::platform::win32
