// The handles reads in flight at once go through: one each, all on the file first opened.
#include "platform/win32/file_handles.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "jet/file_source.h"
#include "tests/support/temp_dir.h"

namespace orbelind::platform::win32 {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readThrough(HANDLE handle) {
  char bytes[16] = {};
  OVERLAPPED at{};
  DWORD got = 0;
  if (ReadFile(handle, bytes, sizeof bytes, &got, &at) == 0) return "error";
  return {bytes, got};
}

class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& path, std::size_t most) {
    const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION facts{};
    EXPECT_NE(GetFileInformationByHandle(file, &facts), 0);
    handles.emplace(file, facts, most);
  }
  std::optional<FileHandles> handles;
};

TEST(FileHandles, ReadsAtOnceEachHaveOneOfTheirOwnUpToTheMost) {
  const testing::TempDir dir;
  writeFile(dir / "quilvane.dat", "catalogue");
  OpenFile file(dir / "quilvane.dat", 4);
  {
    std::vector<FileHandles::Lease> held;
    std::set<HANDLE> seen;
    for (int i = 0; i < 4; ++i) {
      held.push_back(file.handles->take());
      seen.insert(held.back().handle());
    }
    EXPECT_EQ(seen.size(), 4u);
    // Past the most, the first is shared.
    held.push_back(file.handles->take());
    EXPECT_EQ(seen.count(held.back().handle()), 1u);
    for (const FileHandles::Lease& lease : held)
      EXPECT_EQ(readThrough(lease.handle()), "catalogue");
  }
  // Given back, they are taken again rather than opened anew.
  const FileHandles::Lease a = file.handles->take();
  const FileHandles::Lease b = file.handles->take();
  EXPECT_NE(a.handle(), b.handle());
  EXPECT_EQ(file.handles->opened(), 4u);
}

TEST(FileHandles, ThreadsReadingAtOnceNeverShareOne) {
  const testing::TempDir dir;
  writeFile(dir / "quilvane.dat", "catalogue");
  constexpr int kThreads = 8;
  OpenFile file(dir / "quilvane.dat", kThreads);
  std::mutex guard;
  std::map<HANDLE, int> holders;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        const FileHandles::Lease lease = file.handles->take();
        {
          const std::lock_guard hold(guard);
          EXPECT_EQ(++holders[lease.handle()], 1);
        }
        EXPECT_EQ(readThrough(lease.handle()), "catalogue");
        const std::lock_guard hold(guard);
        --holders[lease.handle()];
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_LE(file.handles->opened(), std::size_t{kThreads});
}

// Opened again by its name, as a share does, the new handle would read the host's new file.
TEST(FileHandles, AnotherFilePutInTheOpenOnesPlaceIsNeverRead) {
  const testing::TempDir dir;
  writeFile(dir / "quilvane.dat", "before");
  OpenFile file(dir / "quilvane.dat", 8);
  const FileHandles::Lease first = file.handles->take();
  const std::filesystem::path path = dir / "quilvane.dat";
  const std::filesystem::path moved = dir / "ancienne.dat";
  ASSERT_NE(MoveFileExW(path.wstring().c_str(), moved.wstring().c_str(), 0), 0)
      << "error " << GetLastError();
  writeFile(dir / "quilvane.dat", "after");

  for (int i = 0; i < 3; ++i) {
    const FileHandles::Lease more = file.handles->take();
    EXPECT_EQ(readThrough(more.handle()), "before");
  }
  EXPECT_EQ(readThrough(first.handle()), "before");
}

// Reads of several parts go through buffers kept for the next: on threads at once, each read
// still gets its own bytes, in its own parts.
TEST(Win32FileSource, ReadsOfSeveralPartsAtOnceEachGetTheirOwnBytes) {
  const testing::TempDir dir;
  std::string bytes(std::size_t{1} << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 131) ^ (i >> 11));
  writeFile(dir / "quilvane.dat", bytes);
  const std::unique_ptr<jet::FileSource> source = jet::openFileSource(dir / "quilvane.dat");
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t n = 0; n < 200; ++n) {
        // Three parts of different sizes, larger reads now and then, some past the end.
        const std::size_t size = 512 + (n % 7) * 700 + (n % 50 == 0 ? 60000 : 0);
        const std::uint64_t offset = (t * 7919 + n * 104729) % (bytes.size() - 1000) + n % 3 * 400;
        std::vector<std::uint8_t> a(size), b(size / 3 + 1), c(size * 2);
        const std::array<std::span<std::uint8_t>, 3> parts = {std::span(a), std::span(b),
                                                              std::span(c)};
        const std::size_t got = source->readAll(offset, parts);
        const std::size_t whole =
            std::min<std::size_t>(a.size() + b.size() + c.size(), bytes.size() - offset);
        if (got != whole) ++wrong;
        std::size_t at = offset;
        for (const std::span<std::uint8_t> part : parts) {
          for (std::size_t i = 0; i < part.size() && at < offset + got; ++i, ++at) {
            if (part[i] != static_cast<std::uint8_t>(bytes[at])) {
              ++wrong;
              break;
            }
          }
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace orbelind::platform::win32
