// The engine reads pages with positioned reads into a bounded cache: a file cut short while
// open and a failed read are errors naming the page, pages that rows hold stay right however
// much is read after them, and a walk says ahead what it will read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jet/database.h"
#include "jet/page_store.h"
#include "jet/reader_threads.h"
#include "jet/writer/writer.h"
#include "tests/support/temp_dir.h"

namespace orbelind::jet {
namespace {

constexpr std::size_t kPage = 2048;

// A catalogue of about a thousand pages, more than the cache keeps: five titles whose rows
// are interleaved, so that each title's rows lie on many data pages.
std::string writeCatalogue(const testing::TempDir& dir) {
  std::string path = dir / "pages.dat";
  const std::vector<std::string> titles = {"Alpha", "Code fournisseur", "Delta", "Epsilon", "Zeta"};
  CatalogueWriter writer(path, {});
  for (int row = 0; row < 30000; ++row) {
    writer.add({titles[static_cast<std::size_t>(row) % titles.size()],
                "R" + std::to_string(row) + std::string(20, 'x'), row});
  }
  writer.finish();
  return path;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every row of the table through the index, as the export reads them.
void readAllRows(const Database& db) {
  const Table table = db.table("generelien");
  IndexCursor cursor = table.index("ititre");
  for (cursor.seekToFirst(); cursor.valid(); cursor.next())
    (void)cursor.row().values();
}

// What the engine asked of a file in memory: each read with its pages, and what it asked for
// ahead. `atHand` false plays a file that comes from a device.
class RecordingSource final : public FileSource {
 public:
  RecordingSource(std::vector<std::uint8_t> bytes, bool atHand, std::optional<std::uint32_t> bad)
      : bytes_(std::move(bytes)), atHand_(atHand), bad_(bad) {}

  std::uint64_t size() const noexcept override { return bytes_.size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    ++reads;
    return copy(offset, into);
  }
  std::size_t readAll(std::uint64_t offset,
                      std::span<const std::span<std::uint8_t>> parts) const override {
    ++reads;
    std::size_t done = 0;
    for (const std::span<std::uint8_t> part : parts)
      done += copy(offset + done, part);
    return done;
  }
  std::optional<std::size_t> readIfAtHand(std::uint64_t offset,
                                          std::span<std::uint8_t> into) const override {
    if (!atHand_) return std::nullopt;
    return read(offset, into);
  }
  bool prefetchHelps() const override { return true; }
  void prefetch(std::span<const ByteRange> ranges) const override {
    for (const ByteRange& range : ranges) {
      for (std::uint64_t at = range.offset; at < range.offset + range.length; at += kPage)
        askedAhead.insert(static_cast<std::uint32_t>(at / kPage));
    }
  }

  mutable std::size_t reads = 0;
  mutable std::vector<std::uint32_t> pagesRead;  // in the order read
  mutable std::set<std::uint32_t> askedAhead;

 private:
  std::size_t copy(std::uint64_t offset, std::span<std::uint8_t> into) const {
    const auto page = static_cast<std::uint32_t>(offset / kPage);
    if (bad_ && page == *bad_) throw ReadFailure("Input/output error");
    pagesRead.push_back(page);
    if (offset >= bytes_.size()) return 0;
    const std::size_t length = std::min<std::size_t>(into.size(), bytes_.size() - offset);
    std::memcpy(into.data(), bytes_.data() + offset, length);
    return length;
  }

  std::vector<std::uint8_t> bytes_;
  bool atHand_;
  std::optional<std::uint32_t> bad_;
};

TEST(JetPageCache, AFileCutShortWhileOpenIsAnErrorNamingThePage) {
  const testing::TempDir dir;
  const std::string path = writeCatalogue(dir);
  const std::uintmax_t size = std::filesystem::file_size(path);
  ASSERT_GT(size / kPage, 800U);
  for (const std::uintmax_t cut : {std::uintmax_t{40} * kPage, std::uintmax_t{40} * kPage + 700}) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    // Removed first: mingw's copy_file does not overwrite, whatever the options say.
    std::filesystem::remove(dir / "open.dat");
    std::filesystem::copy_file(path, dir / "open.dat");
    const Database db = Database::open(dir / "open.dat");
    std::filesystem::resize_file(dir / "open.dat", cut);
    try {
      readAllRows(db);
      FAIL() << "no error";
    } catch (const JetError& error) {
      ASSERT_TRUE(error.page().has_value());
      EXPECT_GE(*error.page(), cut / kPage);
      EXPECT_NE(error.problem().find("no longer holds this page"), std::string::npos)
          << error.what();
    }
  }
}

TEST(JetPageCache, AFailedReadIsAnErrorNamingThePage) {
  const testing::TempDir dir;
  const std::vector<std::uint8_t> bytes = fileBytes(writeCatalogue(dir));
  const std::uint32_t root =
      Database::fromBytes("pages.dat", bytes).table("generelien").index("ititre").index().rootPage;
  const Database db =
      Database::fromSource("pages.dat", std::make_unique<RecordingSource>(bytes, true, root));
  try {
    readAllRows(db);
    FAIL() << "no error";
  } catch (const JetError& error) {
    EXPECT_EQ(error.page(), root);
    EXPECT_EQ(error.problem(), "cannot be read: Input/output error");
  }
}

TEST(JetPageCache, RowsHoldTheirPagesWhileTheCacheStaysBounded) {
  const testing::TempDir dir;
  const Database db = Database::open(writeCatalogue(dir));
  const Table table = db.table("generelien");
  std::vector<Row> held;
  std::vector<std::vector<Value>> values;
  IndexCursor cursor = table.index("ititre");
  for (cursor.seekToFirst(); cursor.valid() && held.size() < 20; cursor.next()) {
    held.push_back(table.row(cursor.rowId()));
    values.push_back(held.back().values());
  }
  readAllRows(db);
  EXPECT_GT(db.pagesRead(), 1000U);
  EXPECT_LT(db.pagesInMemory(), 600U) << "the cache follows the file's size";
  for (std::size_t i = 0; i < held.size(); ++i)
    EXPECT_EQ(held[i].values(), values[i]) << "row " << i;
}

// Pages a walk reads ahead come in reads of many pages, and from a device every page the walk
// reads was asked for ahead, but the first few.
TEST(JetPageCache, WalksSayAheadWhatTheyRead) {
  const testing::TempDir dir;
  const std::vector<std::uint8_t> bytes = fileBytes(writeCatalogue(dir));
  for (const bool atHand : {true, false}) {
    SCOPED_TRACE(atHand ? "at hand" : "from a device");
    auto owned = std::make_unique<RecordingSource>(bytes, atHand, std::nullopt);
    const RecordingSource& source = *owned;
    const Database db = Database::fromSource("pages.dat", std::move(owned));
    const Table table = db.table("generelien");
    IndexCursor cursor = table.index("ititre");
    const std::size_t before = source.pagesRead.size();
    const std::size_t readsBefore = source.reads;
    // The rows of one title, as the export reads them.
    std::size_t rows = 0;
    for (cursor.seekText("Delta"); cursor.valid(); cursor.next()) {
      const Value title = cursor.row().value(*table.definition().findColumn("titre"));
      if (title != Value(std::string("Delta"))) break;
      ++rows;
    }
    EXPECT_EQ(rows, 6000U);
    const std::vector<std::uint32_t> read(
        source.pagesRead.begin() + static_cast<std::ptrdiff_t>(before), source.pagesRead.end());
    EXPECT_GT(read.size(), 100U);
    EXPECT_LT((source.reads - readsBefore) * 4, read.size()) << "pages read one by one";
    if (!atHand) {
      const auto ahead = std::count_if(read.begin(), read.end(), [&](std::uint32_t page) {
        return source.askedAhead.contains(page);
      });
      EXPECT_GT(static_cast<std::size_t>(ahead) + 8, read.size());
    }
  }
}

// A file on a share: nothing is at hand, nothing comes nearer ahead of its reads, and each
// read, or each batch of reads, is a round trip.
class ShareSource final : public FileSource {
 public:
  explicit ShareSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const noexcept override { return bytes_.size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    if (!inBatch_) ++roundTrips;
    if (offset >= bytes_.size()) return 0;
    const std::size_t length = std::min<std::size_t>(into.size(), bytes_.size() - offset);
    std::memcpy(into.data(), bytes_.data() + offset, length);
    pages += (length + kPage - 1) / kPage;
    return length;
  }
  void readMany(std::span<ReadRequest> requests) const override {
    ++roundTrips;
    inBatch_ = true;
    FileSource::readMany(requests);
    inBatch_ = false;
  }
  std::optional<std::size_t> readIfAtHand(std::uint64_t /*offset*/,
                                          std::span<std::uint8_t> /*into*/) const override {
    return std::nullopt;
  }

  mutable std::size_t roundTrips = 0;
  mutable std::size_t pages = 0;

 private:
  std::vector<std::uint8_t> bytes_;
  mutable bool inBatch_ = false;
};

// The rows of "Delta" through the index, as the export reads them, and the first row of each
// title, passing the rest of it by one seek, as the code titles do.
std::pair<std::vector<std::vector<Value>>, std::vector<std::string>> walks(const Database& db) {
  const Table table = db.table("generelien");
  const std::size_t titre = *table.definition().findColumn("titre");
  std::vector<std::vector<Value>> rows;
  IndexCursor cursor = table.index("ititre");
  for (cursor.seekText("Delta"); cursor.valid(); cursor.next()) {
    if (cursor.row().value(titre) != Value(std::string("Delta"))) break;
    rows.push_back(cursor.row().values());
  }
  std::vector<std::string> firsts;
  IndexCursor groups = table.index("ititre");
  for (groups.seekToFirst(); groups.valid();) {
    firsts.push_back(std::get<std::string>(groups.row().value(titre)));
    groups.seek(std::string(groups.key()) + '\xff');
  }
  return {rows, firsts};
}

// On a share a walk waits for few round trips, each bringing many pages, and finds what it
// finds from a file at hand.
TEST(JetPageCache, OnAShareWalksWaitForFewRoundTrips) {
  const testing::TempDir dir;
  const std::vector<std::uint8_t> bytes = fileBytes(writeCatalogue(dir));
  const auto atHand = walks(Database::fromBytes("pages.dat", bytes));
  ASSERT_EQ(atHand.first.size(), 6000U);
  ASSERT_EQ(atHand.second.size(), 5U);
  auto owned = std::make_unique<ShareSource>(bytes);
  const ShareSource& source = *owned;
  const Database db = Database::fromSource("pages.dat", std::move(owned));
  const std::size_t openTrips = source.roundTrips;
  EXPECT_EQ(walks(db), atHand);
  EXPECT_GT(source.pages, 1000U);
  // Each title's rows lie on about a fifth of the data pages: read one by one they would take
  // more than a thousand round trips.
  EXPECT_LT(source.roundTrips - openTrips, 40U);

  // The check of one state reads its pages again with the file's end and header: one round
  // trip, not one for the pages and one more after.
  const std::size_t walkTrips = source.roundTrips;
  ASSERT_GT(db.pagesWatched(), 100U);
  EXPECT_TRUE(db.unchangedSinceRead());
  EXPECT_EQ(source.roundTrips - walkTrips, 1U);
}

// On a share a walk of the index from its first entry, as the code titles make, goes on
// through it: after the root and the first leaf, its leaves come in batches of many, not one,
// then two, then four.
TEST(JetPageCache, OnAShareAWalkFromTheFirstEntryTakesManyLeavesAtOnce) {
  const testing::TempDir dir;
  const std::vector<std::uint8_t> bytes = fileBytes(writeCatalogue(dir));
  auto owned = std::make_unique<ShareSource>(bytes);
  const ShareSource& source = *owned;
  const Database db = Database::fromSource("pages.dat", std::move(owned));
  const Table table = db.table("generelien");
  IndexCursor cursor = table.index("ititre");
  const std::size_t before = source.roundTrips;
  const std::size_t pagesBefore = source.pages;
  std::size_t entries = 0;
  for (cursor.seekToFirst(); cursor.valid(); cursor.next())
    ++entries;
  EXPECT_EQ(entries, 30000U);
  ASSERT_GT(source.pages - pagesBefore, 40U);
  EXPECT_LE(source.roundTrips - before, 4U);
}

// The index of the frames in memory against a plain map, through growth and many removals of
// numbers that share their slots.
TEST(JetPageCache, TheFrameIndexFindsWhatItHolds) {
  detail::FrameIndex index;
  std::map<std::uint32_t, std::unique_ptr<detail::PageFrame>> held;
  std::mt19937 random(7);
  for (int step = 0; step < 40000; ++step) {
    const std::uint32_t number = random() % (step < 20000 ? 3000 : 300) * 1024;
    if (held.contains(number)) {
      ASSERT_EQ(index.find(number), held[number].get());
      if (random() % 3 != 0) {
        index.erase(number);
        held.erase(number);
        ASSERT_EQ(index.find(number), nullptr);
      }
    } else {
      ASSERT_EQ(index.find(number), nullptr);
      auto frame = std::make_unique<detail::PageFrame>();
      frame->number = number;
      index.insert(frame.get());
      held.emplace(number, std::move(frame));
    }
    ASSERT_EQ(index.size(), held.size());
  }
  for (const auto& [number, frame] : held)
    EXPECT_EQ(index.find(number), frame.get());
}

// The reads of a batch on the threads, batch after batch: each lands in its own parts, a read
// the file cuts short says how much it got, and a failed one fails alone.
TEST(JetPageCache, ReaderThreadsReadEveryRequestOfABatch) {
  std::vector<std::uint8_t> file(std::size_t{256} * 1024);
  for (std::size_t i = 0; i < file.size(); ++i)
    file[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  constexpr std::uint64_t kFailing = 1000 * 64 + 32;  // no other read starts there
  // The file in memory, but for one offset whose read fails.
  class Source final : public FileSource {
   public:
    explicit Source(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::uint64_t size() const noexcept override { return bytes_.size(); }
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
      if (offset == kFailing) throw ReadFailure("no such luck");
      if (offset >= bytes_.size()) return 0;
      const std::size_t length = std::min<std::size_t>(into.size(), bytes_.size() - offset);
      std::memcpy(into.data(), bytes_.data() + offset, length);
      return length;
    }

   private:
    const std::vector<std::uint8_t>& bytes_;
  };
  const Source source(file);
  ReaderThreads threads(8, readerPlatform());
  for (int batch = 0; batch < 20; ++batch) {
    constexpr std::size_t kReads = 100;
    std::vector<std::vector<std::uint8_t>> bytes(kReads * 2, std::vector<std::uint8_t>(64));
    std::vector<std::array<std::span<std::uint8_t>, 2>> parts(kReads);
    std::vector<ReadRequest> requests(kReads);
    for (std::size_t i = 0; i < kReads; ++i) {
      parts[i] = {bytes[2 * i], bytes[2 * i + 1]};
      requests[i].offset = (i * 37 + static_cast<std::size_t>(batch) * 5) % 4100 * 64;
      requests[i].parts = parts[i];
    }
    requests[3].offset = kFailing;
    requests[4].offset = file.size() - 100;
    threads.run(source, requests);
    for (std::size_t i = 0; i < kReads; ++i) {
      const ReadRequest& request = requests[i];
      SCOPED_TRACE(i);
      if (request.offset == kFailing) {
        EXPECT_EQ(request.failure, "no such luck");
        continue;
      }
      ASSERT_FALSE(request.failure) << *request.failure;
      const std::size_t expected = std::min<std::size_t>(
          128, request.offset >= file.size() ? 0 : file.size() - request.offset);
      ASSERT_EQ(request.got, expected);
      for (std::size_t at = 0; at < request.got; ++at)
        ASSERT_EQ(bytes[2 * i + at / 64][at % 64], file[request.offset + at]);
    }
  }
}

// Batch after batch of a few reads each, on many threads: a thread late from one batch must take
// no read of the next, and none may be read twice or left out; also while all the threads are
// still starting, each starting others.
TEST(JetPageCache, ReaderThreadsTakeEachReadOnceBatchAfterBatch) {
  constexpr std::size_t kOffsets = 8;
  class Source final : public FileSource {
   public:
    std::uint64_t size() const noexcept override { return kOffsets; }
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
      ++reads[offset];
      into[0] = static_cast<std::uint8_t>(offset);
      return 1;
    }
    mutable std::array<std::atomic<int>, kOffsets> reads{};
  };
  for (const bool allStartFirst : {false, true}) {
    SCOPED_TRACE(allStartFirst ? "all threads started at once" : "threads started as needed");
    Source source;
    ReaderThreads threads(32, readerPlatform());
    if (allStartFirst) threads.startSoon();
    for (int batch = 0; batch < 3000; ++batch) {
      const std::size_t count = 2 + static_cast<std::size_t>(batch) % (kOffsets - 1);
      std::vector<std::array<std::uint8_t, 1>> bytes(count, {0xff});
      std::vector<std::span<std::uint8_t>> parts(count);
      std::vector<ReadRequest> requests(count);
      for (std::size_t i = 0; i < count; ++i) {
        parts[i] = bytes[i];
        requests[i].offset = i;
        requests[i].parts = std::span(parts).subspan(i, 1);
      }
      threads.run(source, requests);
      for (std::size_t i = 0; i < kOffsets; ++i) {
        ASSERT_EQ(source.reads[i].exchange(0), i < count ? 1 : 0)
            << "batch " << batch << ", read " << i;
        if (i < count) {
          ASSERT_EQ(bytes[i][0], i);
        }
      }
    }
  }
}

// Reads at once held to those allowed, the caller's included, and more once more are allowed:
// the threads added then start while the batches go on, each read still taken once.
TEST(JetPageCache, ReaderThreadsKeepToTheReadsAllowedAtOnce) {
  class Source final : public FileSource {
   public:
    std::uint64_t size() const noexcept override { return 1000; }
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
      const int now = ++inFlight;
      for (int most = mostInFlight; now > most && !mostInFlight.compare_exchange_weak(most, now);) {
      }
      // Whole milliseconds: in the Windows edition's library a shorter sleep may not sleep.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++reads[offset];
      --inFlight;
      into[0] = 1;
      return 1;
    }
    mutable std::atomic<int> inFlight{0};
    mutable std::atomic<int> mostInFlight{0};
    mutable std::array<std::atomic<int>, 1000> reads{};
  };
  const auto readBatches = [](ReaderThreads& threads, const Source& source, int first, int end) {
    for (int batch = first; batch < end; ++batch) {
      constexpr std::size_t kReads = 40;
      std::vector<std::array<std::uint8_t, 1>> bytes(kReads);
      std::vector<std::span<std::uint8_t>> parts(kReads);
      std::vector<ReadRequest> requests(kReads);
      for (std::size_t i = 0; i < kReads; ++i) {
        parts[i] = bytes[i];
        requests[i].offset = static_cast<std::size_t>(batch) * kReads + i;
        requests[i].parts = std::span(parts).subspan(i, 1);
      }
      threads.run(source, requests);
    }
  };
  Source source;
  ReaderThreads threads(16, readerPlatform());
  threads.allow(4);
  threads.startSoon();
  readBatches(threads, source, 0, 5);
  EXPECT_LE(source.mostInFlight, 4);
  source.mostInFlight = 0;
  threads.allow(16);
  readBatches(threads, source, 5, 25);
  EXPECT_LE(source.mostInFlight, 16);
  EXPECT_GT(source.mostInFlight, 4);
  for (std::size_t i = 0; i < 1000; ++i)
    ASSERT_EQ(source.reads[i], 1) << "read " << i;
}

// Parts side by side: each runs once and all have returned when the call does, whether the
// platform gives every thread asked for, some or none.
TEST(JetPageCache, PartsSideBySideEachRunOnceBeforeTheCallReturns) {
  struct Case {
    const char* name;
    std::size_t startsEach;
    void* (*start)(void (*)(void*), void*);
    void (*join)(void*);
  };
  static std::atomic<int> calls{0};
  const Case cases[] = {
      {"the platform's", readerPlatform().startsEach, readerPlatform().start,
       readerPlatform().join},
      {"one starts all", 0, ReaderPlatform::standard().start, ReaderPlatform::standard().join},
      {"four each", 4, ReaderPlatform::standard().start, ReaderPlatform::standard().join},
      {"no thread to be had", 4, [](void (*)(void*), void*) -> void* { return nullptr; },
       ReaderPlatform::standard().join},
      {"every other start fails, one starts all", 0,
       [](void (*body)(void*), void* argument) {
         return calls++ % 2 == 0 ? ReaderPlatform::standard().start(body, argument) : nullptr;
       },
       ReaderPlatform::standard().join},
      {"every other start fails, four each", 4,
       [](void (*body)(void*), void* argument) {
         return calls++ % 2 == 0 ? ReaderPlatform::standard().start(body, argument) : nullptr;
       },
       ReaderPlatform::standard().join},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderPlatform platform = readerPlatform();
    platform.startsEach = c.startsEach;
    platform.start = c.start;
    platform.join = c.join;
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{8}, std::size_t{40}}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<int> running{0};
      EndingThreads ending;
      runSideBySide(
          count, platform,
          [&](std::size_t part) {
            ++running;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++runs[part];
            --running;
          },
          ending);
      EXPECT_EQ(running, 0) << count << " parts";
      for (std::size_t part = 0; part < count; ++part)
        ASSERT_EQ(runs[part], 1) << "part " << part << " of " << count;
    }
  }
}

// A program may end right after it closes its catalogue; no thread of the engine's may still be
// ending then (under Wine, one cut off holding a lock kept the program from ever ending).
TEST(JetPageCache, EveryThreadHasEndedWhenItsOwnerReturns) {
  static std::atomic<int> running{0};
  static std::atomic<int> started{0};
  static std::atomic<int> joined{0};
  struct Body {
    void (*body)(void*);
    void* argument;
  };
  // The platform's own waits: the standard ones of the Windows edition's C++ library can miss a
  // wake (std::atomic::wait there hung one run in twenty-five under load).
  ReaderPlatform platform = readerPlatform();
  platform.start = [](void (*body)(void*), void* argument) -> void* {
    auto* run = new Body{body, argument};
    void* thread = ReaderPlatform::standard().start(
        [](void* given) {
          const std::unique_ptr<Body> own(static_cast<Body*>(given));
          ++running;
          own->body(own->argument);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          --running;
        },
        run);
    if (thread == nullptr) {
      delete run;
    } else {
      ++started;
    }
    return thread;
  };
  platform.join = [](void* thread) {
    ReaderPlatform::standard().join(thread);
    ++joined;
  };
  class Source final : public FileSource {
   public:
    std::uint64_t size() const noexcept override { return 1; }
    std::size_t read(std::uint64_t /*offset*/, std::span<std::uint8_t> into) const override {
      into[0] = 1;
      return 1;
    }
  };
  for (const std::size_t startsEach : {std::size_t{0}, std::size_t{4}}) {
    SCOPED_TRACE(startsEach);
    platform.startsEach = startsEach;
    started = 0;
    joined = 0;
    {
      const Source source;
      ReaderThreads threads(24, platform);
      threads.startSoon();
      std::array<std::uint8_t, 1> bytes{};
      const std::span<std::uint8_t> part = bytes;
      std::vector<ReadRequest> requests(8);
      for (ReadRequest& request : requests)
        request.parts = std::span(&part, 1);
      threads.run(source, requests);
    }
    EXPECT_EQ(running, 0);
    EXPECT_GT(started, 0);
    EXPECT_EQ(joined, started.load());

    // The check's helpers, left to end while the store goes on, and joined when it goes.
    started = 0;
    joined = 0;
    {
      EndingThreads ending;
      runSideBySide(
          16, platform, [](std::size_t) {}, ending);
      runSideBySide(
          16, platform, [](std::size_t) {}, ending);
    }
    EXPECT_EQ(running, 0);
    EXPECT_GT(started, 0);
    EXPECT_EQ(joined, started.load());
  }
}

}  // namespace
}  // namespace orbelind::jet
