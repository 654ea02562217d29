#include "jet/page_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <new>
#include <thread>
#include <utility>

#include "jet/jet_error.h"
#include "jet/reader_threads.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORBELIND_WIDE_FINGERPRINTS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace orbelind::jet::detail {

void Region::fail(const std::string& problem) const {
  store_->fail(page_, problem);
}

void Region::failCutShort() const {
  fail(std::string(what_) + " is cut short");
}

void FrameIndex::insert(PageFrame* frame) {
  // At most half full.
  if (2 * (size_ + 1) > slots_.size()) {
    std::vector<PageFrame*> old(std::max<std::size_t>(64, 2 * slots_.size()), nullptr);
    old.swap(slots_);
    size_ = 0;
    for (PageFrame* kept : old) {
      if (kept != nullptr) insert(kept);
    }
  }
  std::size_t at = home(frame->number);
  while (slots_[at] != nullptr)
    at = (at + 1) & mask();
  slots_[at] = frame;
  ++size_;
}

void FrameIndex::erase(std::uint32_t number) {
  if (slots_.empty()) return;
  std::size_t at = home(number);
  while (slots_[at] != nullptr && slots_[at]->number != number)
    at = (at + 1) & mask();
  if (slots_[at] == nullptr) return;
  // Moves back the entries after it that would no longer be found past the hole.
  std::size_t hole = at;
  for (std::size_t next = (hole + 1) & mask(); slots_[next] != nullptr;
       next = (next + 1) & mask()) {
    const std::size_t wanted = home(slots_[next]->number);
    if (((next - wanted) & mask()) >= ((next - hole) & mask())) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = nullptr;
  --size_;
}

namespace {

// Leaves each number where it first comes; most lists are in order already.
void keepFirstOfEach(std::vector<std::uint32_t>& numbers) {
  if (std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) == numbers.end())
    return;
  std::vector<std::uint32_t> sorted(numbers);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<bool> seen(sorted.size());
  std::erase_if(numbers, [&](std::uint32_t number) {
    const auto at = static_cast<std::size_t>(
        std::lower_bound(sorted.begin(), sorted.end(), number) - sorted.begin());
    const bool repeat = seen[at];
    seen[at] = true;
    return repeat;
  });
}

// Tells copies of bytes apart: a 64-bit hash of them, eight bytes a step, in four lanes of
// words where there are many.
std::uint64_t fingerprint(const std::uint8_t* bytes, std::size_t size, std::uint64_t seed) {
  constexpr std::uint64_t kPrime = 0x9E3779B97F4A7C15ULL;
  const auto word = [&](std::size_t at) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
  };
  std::uint64_t hash = (seed ^ size) * kPrime;
  std::size_t at = 0;
  if (size >= 64) {
    // Four lanes, each its own variable: kept in an array, they went through memory at every
    // step, which took some 2.5 times as long.
    std::uint64_t a = 0x243F6A8885A308D3ULL;
    std::uint64_t b = 0x13198A2E03707344ULL;
    std::uint64_t c = 0xA4093822299F31D0ULL;
    std::uint64_t d = 0x082EFA98EC4E6C89ULL;
    for (; at + 32 <= size; at += 32) {
      a = std::rotl((a ^ word(at)) * kPrime, 29);
      b = std::rotl((b ^ word(at + 8)) * kPrime, 29);
      c = std::rotl((c ^ word(at + 16)) * kPrime, 29);
      d = std::rotl((d ^ word(at + 24)) * kPrime, 29);
    }
    for (const std::uint64_t lane : {a, b, c, d})
      hash = std::rotl((hash ^ lane) * kPrime, 31);
  }
  for (; at + 8 <= size; at += 8)
    hash = std::rotl((hash ^ word(at)) * kPrime, 31);
  if (at < size) {
    // The last bytes: the word that ends with them, where there is one.
    std::uint64_t last = 0;
    if (size >= 8) {
      last = word(size - 8);
    } else {
      for (std::size_t i = 0; i < size; ++i)
        last |= std::uint64_t{bytes[i]} << (8 * i);
    }
    hash = std::rotl((hash ^ last) * kPrime, 31);
  }
  return hash ^ (hash >> 29);
}

// The reads of a batch: from a device many at once, as the source keeps them in flight; from
// memory one after another, where threads would only cost their start and their wake-ups.
void readBatch(const FileSource& source, std::span<ReadRequest> requests, bool fromDevice) {
  if (fromDevice) {
    source.readMany(requests);
  } else {
    source.FileSource::readMany(requests);
  }
}

#ifdef ORBELIND_WIDE_FINGERPRINTS

// Whole pages are fingerprinted as they are taken and again as the check reads them: on
// processors with 256-bit vectors, 2 KiB at a time as a sum of products of the bytes' halves
// (each word first mixed with a key of its place, so that words that change places change it),
// beside a sum of the words themselves, so that any one word changed changes it surely. Some
// three times faster than the four lanes of fingerprint(), whose multiplies follow each other.
constexpr std::size_t kWideBlockWords = 256;

struct WideKeys {
  alignas(32) std::array<std::uint64_t, kWideBlockWords> words{};
};

constexpr WideKeys wideKeys() {
  // splitmix64: well spread words from a counter.
  WideKeys keys;
  std::uint64_t state = 0x243F6A8885A308D3ULL;
  for (std::uint64_t& key : keys.words) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    key = z ^ (z >> 31);
  }
  return keys;
}

constexpr WideKeys kWideKeys = wideKeys();

// Two questions to the processor, where the compiler's own test of its features asks some
// twenty as each program starts: in a virtual machine each is a trip to the host, some 6 µs.
bool wideFingerprints() {
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  // AVX, and the system saving its registers. A processor with AVX describes its saved state
  // in leaf 13, so that it has leaf 7.
  __cpuid(1, a, b, c, d);
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return false;  // the vector registers' upper halves saved too
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_AVX2) != 0;
}

__attribute__((target("avx2"))) std::uint64_t wideFingerprint(const std::uint8_t* bytes,
                                                              std::size_t size) {
  constexpr std::uint64_t kPrime = 0x9E3779B97F4A7C15ULL;
  constexpr std::size_t kBlock = kWideBlockWords * 8;
  std::array<std::uint64_t, 4> hashes = {size * kPrime, 0x13198A2E03707344ULL,
                                         0xA4093822299F31D0ULL, 0x082EFA98EC4E6C89ULL};
  std::size_t at = 0;
  for (; at + kBlock <= size; at += kBlock) {
    __m256i products0 = _mm256_setzero_si256();
    __m256i products1 = products0;
    __m256i sums0 = products0;
    __m256i sums1 = products0;
    for (std::size_t word = 0; word < kWideBlockWords; word += 8) {
      const __m256i data0 =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 8 * word));
      const __m256i data1 =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 8 * word + 32));
      const __m256i mixed0 = _mm256_xor_si256(
          data0, _mm256_load_si256(reinterpret_cast<const __m256i*>(&kWideKeys.words[word])));
      const __m256i mixed1 = _mm256_xor_si256(
          data1, _mm256_load_si256(reinterpret_cast<const __m256i*>(&kWideKeys.words[word + 4])));
      products0 =
          _mm256_add_epi64(products0, _mm256_mul_epu32(mixed0, _mm256_srli_epi64(mixed0, 32)));
      products1 =
          _mm256_add_epi64(products1, _mm256_mul_epu32(mixed1, _mm256_srli_epi64(mixed1, 32)));
      sums0 = _mm256_add_epi64(sums0, data0);
      sums1 = _mm256_add_epi64(sums1, data1);
    }
    alignas(32) std::array<std::uint64_t, 16> lanes{};
    _mm256_store_si256(reinterpret_cast<__m256i*>(&lanes[0]), products0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(&lanes[4]), products1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(&lanes[8]), sums0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(&lanes[12]), sums1);
    // Four chains side by side: one would wait on each multiply in turn.
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
      std::uint64_t& hash = hashes[lane % 4];
      hash = std::rotl((hash ^ lanes[lane]) * kPrime, 31);
    }
  }
  std::uint64_t hash = fingerprint(bytes + at, size - at, 0);
  for (const std::uint64_t chain : hashes)
    hash = std::rotl((hash ^ chain) * kPrime, 31);
  return hash ^ (hash >> 29);
}
#endif

}  // namespace

PageStore::PageStore(std::string fileName, std::unique_ptr<FileSource> source, const Format& format)
    : fileName_(std::move(fileName)),
      source_(std::move(source)),
      format_(&format),
      pageCount_(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(source_->size() / format.pageSize, UINT32_MAX))),
      watchedAt_(pageCount_) {
#ifdef ORBELIND_WIDE_FINGERPRINTS
  wideFingerprints_ = wideFingerprints();
#endif
  // Room for every page without moving the list as it grows; untouched, it costs no memory.
  watched_.reserve(pageCount_);
}

PageStore::~PageStore() = default;

Region PageStore::page(std::uint32_t number, PageCounter& counter,
                       std::optional<std::uint32_t> referrer) const {
  return take(number, counter, referrer, true);
}

Region PageStore::take(std::uint32_t number, PageCounter& counter,
                       std::optional<std::uint32_t> referrer, bool whole) const {
  if (number >= pageCount_) {
    fail(referrer ? referrer : std::optional<std::uint32_t>(number),
         "page number " + std::to_string(number) + " is past the end of the file (" +
             std::to_string(pageCount_) + " pages)");
  }
  ++counter.pages;
  ++pagesTouched_;
  PageFrame& frame = load(number, counter);
  Region region(this, number, "page", frame.bytes.get(), format_->pageSize, &frame);
  watch(frame, whole);
  return region;
}

Region PageStore::typedPage(std::uint32_t number, PageType type, const char* what,
                            PageCounter& counter, std::optional<std::uint32_t> referrer) const {
  return ofType(take(number, counter, referrer, true), number, type, what, referrer);
}

Region PageStore::dataPage(std::uint32_t number, const char* what, PageCounter& counter,
                           std::optional<std::uint32_t> referrer) const {
  return ofType(take(number, counter, referrer, false), number, PageType::kData, what, referrer);
}

Region PageStore::ofType(Region region, std::uint32_t number, PageType type, const char* what,
                         std::optional<std::uint32_t> referrer) const {
  if (region.u8(0) != static_cast<std::uint8_t>(type)) {
    std::string problem =
        std::string("should be ") + what + " but has page type " + std::to_string(region.u8(0));
    if (referrer) problem += " (named by page " + std::to_string(*referrer) + ")";
    fail(number, problem);
  }
  return region;
}

void PageStore::expect(std::span<const std::uint32_t> pages, PageCounter& counter,
                       std::span<const std::uint32_t> later) const {
  // Pages from a device that a prefetch cannot bring nearer come in this batch: every read in
  // it goes to the device at the same time.
  const bool readLater = !later.empty() && readsLaterAtOnce();
  // In the order they will be asked for, each once.
  std::vector<std::uint32_t> wanted;
  const std::size_t most = std::max(kMaxExpected, aheadPages() / 2);
  wanted.reserve(std::min(pages.size() + (readLater ? later.size() : 0), most));
  const auto want = [&](std::uint32_t number) {
    if (wanted.size() >= most) return;
    // The rows of a key come in page order, so that repeats mostly follow each other.
    if (number < pageCount_ && (wanted.empty() || wanted.back() != number) &&
        !byNumber_.contains(number)) {
      wanted.push_back(number);
    }
  };
  for (const std::uint32_t number : pages)
    want(number);
  if (readLater) {
    for (const std::uint32_t number : later)
      want(number);
  } else {
    askAhead(later);
  }
  keepFirstOfEach(wanted);
  if (wanted.size() >= kReadAheadFrom) {
    readAhead(std::move(wanted));
    return;
  }
  for (const std::uint32_t number : wanted) {
    if (counter.expected.size() < kMaxExpected) counter.expected.push_back(number);
  }
  // Where a prefetch cannot help, they come with the next page read from the file.
  if (cold_ > 0 && source_->prefetchHelps()) prefetch(counter);
}

void PageStore::seed(std::span<const std::uint8_t> bytes) const {
  const std::size_t size = format_->pageSize;
  for (std::uint32_t number = 0; (number + 1) * size <= bytes.size() && number < pageCount_;
       ++number) {
    if (byNumber_.contains(number)) continue;
    PageFrame& frame = freeFrame(true);
    std::memcpy(frame.bytes.get(), bytes.data() + number * size, size);
    frame.number = number;
    byNumber_.insert(&frame);
    keepAhead(frame);
    ++pagesRead_;
  }
}

void PageStore::keepAhead(std::span<const std::uint32_t> pages) const {
  for (const std::uint32_t number : pages) {
    PageFrame* frame = byNumber_.find(number);
    if (frame == nullptr || frame->holders > 0 || frame->ahead) continue;
    recent_.unlink(*frame);
    keepAhead(*frame);
  }
}

void PageStore::askAhead(std::span<const std::uint32_t> pages) const {
  if (cold_ > 0) askFile({pages.begin(), pages.end()});
}

// Asks the file for the pages not in memory and not asked for before, all at once.
void PageStore::askFile(std::vector<std::uint32_t> pages) const {
  if (asked_.empty()) asked_.resize(pageCount_);
  std::erase_if(pages, [&](std::uint32_t number) {
    return number >= pageCount_ || asked_[number] || byNumber_.contains(number);
  });
  if (pages.empty()) return;
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  for (const std::uint32_t number : pages)
    asked_[number] = true;
  source_->prefetch(ranges(pages));
}

void PageStore::fail(std::optional<std::uint32_t> page, const std::string& problem) const {
  // What an error says of a page comes from any of its bytes.
  if (const std::uint32_t at = page ? watchedAt_.find(*page) : 0; at != 0) {
    Watched& watched = watched_[at - 1];
    if (!watched.whole && watched.copy != Watched::Copy::kGone) watched.relyOnWhole();
  }
  throw JetError(fileName_, page, problem);
}

PageFrame& PageStore::load(std::uint32_t number, PageCounter& counter) const {
  if (PageFrame* found = byNumber_.find(number); found != nullptr) {
    PageFrame& frame = *found;
    if (frame.holders == 0) unlink(frame);
    return frame;
  }
  // From a device that a prefetch cannot bring nearer, the pages the caller expects come in one
  // batch with this one. Should this one fail there, it is read again below, which tells why.
  if (cold_ > 0 && !counter.expected.empty() && !source_->prefetchHelps()) {
    std::vector<std::uint32_t> batch;
    batch.reserve(counter.expected.size() + 1);
    batch.push_back(number);
    for (const std::uint32_t expected : counter.expected) {
      if (!byNumber_.contains(expected)) batch.push_back(expected);
    }
    counter.expected.clear();
    keepFirstOfEach(batch);
    readAhead(std::move(batch));
    if (PageFrame* found = byNumber_.find(number); found != nullptr) {
      unlink(*found);
      return *found;
    }
  }
  PageFrame& frame = freeFrame(false);
  try {
    fill(frame, number, counter);
  } catch (...) {
    spare_.push_back(&frame);
    throw;
  }
  frame.number = number;
  byNumber_.insert(&frame);
  return frame;
}

// A spare frame, else the oldest page of its list once that list is full, else a new frame.
PageFrame& PageStore::freeFrame(bool ahead) const {
  PageFrame* frame = nullptr;
  FrameList& list = ahead ? ahead_ : recent_;
  if (!spare_.empty()) {
    frame = spare_.back();
    spare_.pop_back();
  } else if (list.size >= (ahead ? aheadPages() : kRecentPages)) {
    frame = list.oldest;
    forget(*frame);
    unlink(*frame);
    byNumber_.erase(frame->number);
  } else {
    auto made = std::make_unique<PageFrame>();
    made->store = this;
    made->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(format_->pageSize);
    frame = made.get();
    frames_.push_back(std::move(made));
  }
  frame->watched = 0;
  return *frame;
}

void PageStore::fill(PageFrame& frame, std::uint32_t number, PageCounter& counter) const {
  const std::size_t size = format_->pageSize;
  const std::uint64_t offset = std::uint64_t{number} * size;
  const std::span<std::uint8_t> into(frame.bytes.get(), size);
  std::size_t got = 0;
  try {
    if (const auto atHand = source_->readIfAtHand(offset, into)) {
      got = *atHand;
      if (cold_ > 0) --cold_;
    } else {
      // From the device: what this caller expects goes with it.
      prefetch(counter);
      got = source_->read(offset, into);
      // A platform that cannot tell ahead may tell after: a quick read came from memory.
      if (!source_->lastReadCameQuick()) {
        cold_ = kColdReads;
      } else if (cold_ > 0) {
        --cold_;
      }
    }
  } catch (const ReadFailure& failure) {
    fail(number, std::string("cannot be read: ") + failure.what());
  }
  ++pagesRead_;
  if (got < size) {
    fail(number, "the file no longer holds this page: it ends at byte " +
                     std::to_string(offset + got) + " (it was cut short while open)");
  }
}

void PageStore::readAhead(std::vector<std::uint32_t> pages) const {
  // What is read ahead waits on its own list, in the order it will be asked for; more than that
  // list keeps would push out its own first pages.
  if (pages.size() > aheadPages() / 2) pages.resize(aheadPages() / 2);
  if (cold_ > 0) askFile(pages);
  // Pages that follow each other in the file, across gaps of a few pages, in one read: a read
  // costs a system call even from the page cache, and a round trip on a share, far more than a
  // few pages' bytes more. The reads of all the runs go to the file at once.
  constexpr std::uint32_t kMaxGap = 5;
  constexpr std::size_t kMaxRun = 64;
  struct Run {
    std::uint32_t first = 0;
    std::size_t from = 0;  // its parts and frames
    std::size_t count = 0;
  };
  std::vector<Run> runs;
  std::vector<std::span<std::uint8_t>> parts;
  std::vector<PageFrame*> frames;
  parts.reserve(pages.size() * 2);
  frames.reserve(pages.size() * 2);
  std::size_t gaps = 0;
  for (const std::uint32_t number : pages) {
    if (!runs.empty()) {
      const Run& run = runs.back();
      const std::uint32_t end = run.first + static_cast<std::uint32_t>(run.count);
      if (number >= end && number <= end + kMaxGap && run.count + (number - end) + 1 <= kMaxRun) {
        gaps += number - end;
        runs.back().count += number - end + 1;
        continue;
      }
    }
    runs.push_back({number, 0, 1});
  }
  // Each gap page its own bytes: the runs are read at the same time.
  std::vector<std::uint8_t> scratch(gaps * format_->pageSize);
  std::size_t scratchUsed = 0;
  std::vector<ReadRequest> requests;
  requests.reserve(runs.size());
  std::size_t next = 0;  // in `pages`
  for (Run& run : runs) {
    run.from = parts.size();
    for (std::uint32_t number = run.first; number < run.first + run.count; ++number) {
      if (next < pages.size() && pages[next] == number) {
        PageFrame& frame = freeFrame(true);
        // A frame taken from the list read ahead must not be one this batch fills.
        parts.emplace_back(frame.bytes.get(), format_->pageSize);
        frames.push_back(&frame);
        ++next;
      } else {
        parts.emplace_back(scratch.data() + scratchUsed, format_->pageSize);
        scratchUsed += format_->pageSize;
        frames.push_back(nullptr);
      }
    }
  }
  for (const Run& run : runs) {
    ReadRequest& request = requests.emplace_back();
    request.offset = std::uint64_t{run.first} * format_->pageSize;
    request.parts = std::span(parts.data() + run.from, run.count);
  }
  readBatch(*source_, requests, cold_ > 0);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    // A failed read is no error here: each page fails on its own when it is asked for.
    const std::size_t got = requests[r].failure ? 0 : requests[r].got;
    for (std::size_t i = 0; i < run.count; ++i) {
      PageFrame* frame = frames[run.from + i];
      if (frame == nullptr) continue;
      if (got < (i + 1) * format_->pageSize) {
        spare_.push_back(frame);
        continue;
      }
      frame->number = run.first + static_cast<std::uint32_t>(i);
      byNumber_.insert(frame);
      keepAhead(*frame);
      ++pagesRead_;
    }
  }
}

std::vector<ByteRange> PageStore::ranges(std::span<const std::uint32_t> sorted) const {
  // A device serves one read of a few pages more faster than two reads: ranges go across gaps
  // of a few pages.
  constexpr std::uint32_t kMaxGap = 8;
  std::vector<ByteRange> ranges;
  const std::uint64_t size = format_->pageSize;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t end = i + 1;
    while (end < sorted.size() && sorted[end] <= sorted[end - 1] + 1 + kMaxGap)
      ++end;
    ranges.push_back({sorted[i] * size, (std::uint64_t{sorted[end - 1]} - sorted[i] + 1) * size});
    i = end;
  }
  return ranges;
}

void PageStore::prefetch(PageCounter& counter) const {
  if (counter.expected.empty()) return;
  askFile(std::move(counter.expected));
  counter.expected.clear();
}

void PageStore::watch(PageFrame& frame, bool whole) const {
  if (frame.watched == 0) {
    const std::uint32_t at = watchedAt_.find(frame.number);
    if (at == 0) {
      watched_.push_back({.page = frame.number, .whole = whole});
      frame.watched = static_cast<std::uint32_t>(watched_.size());
      watchedAt_.insert(frame.number, frame.watched);
    } else {
      frame.watched = at;
      Watched& watched = watched_[at - 1];
      if (watched.copy == Watched::Copy::kGone) {
        // The page came into memory again: what the reads relied on must be as they read it.
        if (fingerprintOf(watched, frame.bytes.get()) != watched.fingerprint) changed_ = true;
        watched.copy = Watched::Copy::kFingerprinted;
      }
    }
  }
  Watched& watched = watched_[frame.watched - 1];
  if (whole && !watched.whole) watched.relyOnWhole();
  // A whole page is taken as its bytes come into the processor's cache, for the caller to read
  // them: their fingerprint costs less now than as the page leaves memory, long after.
  if (watched.whole && watched.copy == Watched::Copy::kInMemory) {
    watched.fingerprint = fingerprintOf(watched, frame.bytes.get());
    watched.copy = Watched::Copy::kFingerprinted;
  }
}

void PageStore::relyOn(const PageFrame& frame, std::size_t offset,
                       std::size_t length) const noexcept {
  if (frame.watched == 0) return;
  Watched& watched = watched_[frame.watched - 1];
  if (watched.whole || length == 0) return;
  // A region lives on a page taken, and compared again then, which cannot leave memory meanwhile.
  if (watched.copy == Watched::Copy::kGone) {
    changed_ = true;
    return;
  }
  const std::size_t end = offset + length;
  bool kept = false;
  for (std::size_t i = 0; i < watched.rangeCount && !kept; ++i) {
    std::array<std::uint16_t, 2>& range = watched.ranges[i];
    if (offset <= range[1] && end >= range[0]) {
      if (offset >= range[0] && end <= range[1]) return;
      range[0] = static_cast<std::uint16_t>(std::min<std::size_t>(range[0], offset));
      range[1] = static_cast<std::uint16_t>(std::max<std::size_t>(range[1], end));
      kept = true;
    }
  }
  if (!kept) {
    // Past a few rows of one page, the page itself.
    if (watched.rangeCount == Watched::kMostRanges || end > format_->pageSize) {
      watched.relyOnWhole();
      return;
    }
    watched.ranges[watched.rangeCount++] = {static_cast<std::uint16_t>(offset),
                                            static_cast<std::uint16_t>(end)};
  }
  watched.copy = Watched::Copy::kInMemory;
}

std::uint64_t PageStore::fingerprintOf(const Watched& watched,
                                       const std::uint8_t* bytes) const noexcept {
  if (watched.whole) {
#ifdef ORBELIND_WIDE_FINGERPRINTS
    if (wideFingerprints_) return wideFingerprint(bytes, format_->pageSize);
#endif
    return fingerprint(bytes, format_->pageSize, 0);
  }
  std::uint64_t hash = fingerprint(bytes, format_->dataRowOffsetsOffset, 0);
  for (std::size_t i = 0; i < watched.rangeCount; ++i) {
    const auto [from, to] = watched.ranges[i];
    hash = fingerprint(bytes + from, to - from, hash ^ (std::uint64_t{from} << 48));
  }
  return hash;
}

bool PageStore::sameRelied(const Watched& watched, const std::uint8_t* then,
                           const std::uint8_t* now) const noexcept {
  if (watched.whole) return std::memcmp(then, now, format_->pageSize) == 0;
  if (std::memcmp(then, now, format_->dataRowOffsetsOffset) != 0) return false;
  for (std::size_t i = 0; i < watched.rangeCount; ++i) {
    const auto [from, to] = watched.ranges[i];
    if (std::memcmp(then + from, now + from, to - from) != 0) return false;
  }
  return true;
}

void PageStore::forget(const PageFrame& frame) const noexcept {
  // A copy read ahead and let go unused: of a page never used, or of one used before, whose
  // first copy's fingerprint stays.
  if (frame.watched == 0) return;
  Watched& watched = watched_[frame.watched - 1];
  if (watched.copy == Watched::Copy::kInMemory)
    watched.fingerprint = fingerprintOf(watched, frame.bytes.get());
  watched.copy = Watched::Copy::kGone;
}

namespace {

// What one thread of a check reads pages again into: made before the thread starts, so that it
// allocates nothing (a thread's first allocation makes it a heap of its own, some 64 MiB of
// address space mapped and then faulted in).
class ReReader {
 public:
  // From memory a read goes across gaps of one page only: the kernel's copy of a page costs
  // about half what another read does, so a gap of two or more costs more than it saves.
  // From a device every read may be a round trip: across gaps of up to five pages.
  ReReader(std::uint32_t pageSize, std::size_t pagesAtOnce, bool fromDevice)
      : pageSize_(pageSize),
        maxGap_(fromDevice ? 5 : 1),
        buffer_(pagesAtOnce * pageSize),
        scratch_(pageSize) {
    const std::size_t most = pagesAtOnce * (maxGap_ + 1);
    parts_.reserve(most);
    pageOfPart_.reserve(most);
    requests_.reserve(pagesAtOnce + 2);
    firstParts_.reserve(pagesAtOnce);
  }

  // Reads `pages` (in order, each once, no more than the pages at once it was made for) again
  // from the file, as one batch: runs of neighbours, each run one read, many reads in flight at
  // once from a device. `visit` gets each page's number and bytes, or nothing when the file no
  // longer holds it or the read failed, and returns false to stop; so does this then.
  // `tail` is read in the same batch, its results left in it.
  template <typename Visit>
  bool read(const FileSource& source, std::span<const std::uint32_t> pages, bool fromDevice,
            std::span<ReadRequest> tail, Visit visit) {
    constexpr std::size_t kMaxRun = 64;
    parts_.clear();
    pageOfPart_.clear();
    requests_.clear();
    firstParts_.clear();
    for (std::size_t first = 0; first < pages.size();) {
      const std::size_t firstPart = parts_.size();
      std::size_t end = first;
      for (; end < pages.size(); ++end) {
        if (end > first) {
          const std::uint32_t gap = pages[end] - pages[end - 1] - 1;
          if (gap > maxGap_ || parts_.size() - firstPart + gap + 1 > kMaxRun) break;
          for (std::uint32_t g = 0; g < gap; ++g) {
            parts_.emplace_back(scratch_.data(), pageSize_);
            pageOfPart_.push_back(-1);
          }
        }
        parts_.emplace_back(buffer_.data() + end * pageSize_, pageSize_);
        pageOfPart_.push_back(static_cast<std::int64_t>(end));
      }
      ReadRequest& request = requests_.emplace_back();
      request.offset = std::uint64_t{pages[first]} * pageSize_;
      firstParts_.push_back(firstPart);
      first = end;
    }
    for (std::size_t r = 0; r < requests_.size(); ++r) {
      const std::size_t end = r + 1 < requests_.size() ? firstParts_[r + 1] : parts_.size();
      requests_[r].parts = std::span(parts_.data() + firstParts_[r], end - firstParts_[r]);
    }
    const std::size_t own = requests_.size();
    requests_.insert(requests_.end(), tail.begin(), tail.end());
    readBatch(source, requests_, fromDevice);
    std::copy(requests_.begin() + static_cast<std::ptrdiff_t>(own), requests_.end(), tail.begin());
    requests_.resize(own);
    for (std::size_t r = 0; r < requests_.size(); ++r) {
      const std::size_t got = requests_[r].failure ? 0 : requests_[r].got;
      for (std::size_t i = 0; i < requests_[r].parts.size(); ++i) {
        const std::int64_t at = pageOfPart_[firstParts_[r] + i];
        if (at < 0) continue;
        const bool whole = got >= (i + 1) * pageSize_;
        if (!visit(pages[static_cast<std::size_t>(at)],
                   whole ? requests_[r].parts[i].data() : nullptr)) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  std::uint32_t pageSize_;
  std::uint32_t maxGap_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> scratch_;
  std::vector<std::span<std::uint8_t>> parts_;
  std::vector<std::int64_t> pageOfPart_;  // the position in the batch, -1 for a gap
  std::vector<ReadRequest> requests_;
  std::vector<std::size_t> firstParts_;
};

}  // namespace

bool PageStore::sameAsRead(std::uint32_t number, const std::uint8_t* now) const noexcept {
  if (now == nullptr) return false;
  const Watched& watched = watched_[watchedAt_.find(number) - 1];
  if (watched.copy == Watched::Copy::kGone)
    return fingerprintOf(watched, now) == watched.fingerprint;
  const PageFrame* frame = byNumber_.find(number);
  return frame != nullptr && frame->watched != 0 && sameRelied(watched, frame->bytes.get(), now);
}

bool PageStore::sameAsRead(std::span<const std::uint32_t> pages, bool fromDevice,
                           std::span<ReadRequest> tail) const {
  // From memory, fewer at a time: the bytes are compared while the processor's cache still
  // holds them, and the buffer is small enough to be taken from the heap without page faults.
  // From a share, every batch is a round trip: 4 MiB at a time.
  const std::size_t pagesAtOnce =
      std::min(pages.size(), !fromDevice                ? 32
                             : source_->prefetchHelps() ? std::size_t{1024}
                                                        : 2048);
  // From memory, reading the pages again is the kernel's copy of their bytes, and comparing
  // them the processor's work too: a large check goes faster on a few threads. But each thread
  // costs its start, its end and its wake-ups (on a virtual machine each wakes a processor
  // through the host): a check of less than some 2 ms of work stays on this thread. Measured
  // here, some 0.5 µs a page and 1.5 µs a read, a read being a run of pages across gaps of one:
  // the code titles at a million rows (2 961 pages in 138 reads) took 5 % longer on five
  // threads than on this one, the 1 492-line export (1 400 pages, a read each) less on two.
  // From a device, the file source has its reads in flight at once.
  std::size_t threads = 1;
  if (!fromDevice) {
    std::size_t reads = pages.empty() ? 0 : 1;
    for (std::size_t i = 1; i < pages.size(); ++i)
      reads += pages[i] - pages[i - 1] > 2 ? 1 : 0;
    constexpr std::size_t kThreadsFromMicroseconds = 2000;
    constexpr std::size_t kPagesPerThread = 512;
    constexpr std::size_t kMostThreads = 8;
    // The processor count is asked of the system, a file read on Linux: only for a large check.
    if (pages.size() / 2 + reads * 3 / 2 >= kThreadsFromMicroseconds) {
      threads = std::min({kMostThreads, std::max<std::size_t>(pages.size() / kPagesPerThread, 1),
                          std::max<std::size_t>(std::thread::hardware_concurrency(), 1)});
    }
  }
  std::atomic<bool> changed = false;
  // Each thread takes the next batch once done with one: a thread the machine runs late, or
  // that starts late, reads fewer.
  std::atomic<std::size_t> next = 0;
  const auto compare = [&](ReReader& reader) noexcept {
    for (;;) {
      const std::size_t from = next.fetch_add(pagesAtOnce, std::memory_order_relaxed);
      if (from >= pages.size() || changed.load(std::memory_order_relaxed)) return;
      const std::size_t count = std::min(pagesAtOnce, pages.size() - from);
      try {
        const bool read =
            reader.read(*source_, pages.subspan(from, count), fromDevice,
                        from + count == pages.size() ? tail : std::span<ReadRequest>(),
                        [&](std::uint32_t number, const std::uint8_t* now) {
                          if (!sameAsRead(number, now)) changed = true;
                          return !changed.load(std::memory_order_relaxed);
                        });
        if (!read) return;
      } catch (...) {
        changed = true;  // no memory for a read's own list of parts
        return;
      }
    }
  };
  std::vector<ReReader> readers;
  try {
    readers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
      readers.emplace_back(format_->pageSize, pagesAtOnce, fromDevice);
  } catch (const std::bad_alloc&) {
    if (readers.empty()) return false;  // no memory to compare with: counts as a change
  }
  // Started as the reader threads are: under Wine std::thread took about 1.2 ms a thread, and
  // the helpers came up one after another while this thread waited to begin.
  try {
    const std::function<void(std::size_t)> part = [&](std::size_t i) { compare(readers[i]); };
    runSideBySide(readers.size(), readerPlatform(), part, helpersEnding_);
  } catch (const std::bad_alloc&) {
    compare(readers[0]);  // alone, it reads the rest
  }
  return !changed;
}

bool PageStore::unchangedSinceRead() const {
  if (changed_) return false;
  std::vector<std::uint32_t> pages;
  pages.reserve(watched_.size());
  watchedAt_.forEach([&](std::uint32_t number) { pages.push_back(number); });
  // Pages added since the file was opened would not be seen: the file must end where it did.
  // Then the header, with its commit area: a commit ended meanwhile changes it. Both come with
  // the last of the pages, after every first read: on a file server each batch is a round trip.
  std::array<std::uint8_t, 1> past{};
  std::vector<std::uint8_t> header(watchedAt_.find(0) == 0 ? 0 : format_->pageSize);
  const std::array<std::span<std::uint8_t>, 1> pastParts = {std::span(past)};
  const std::array<std::span<std::uint8_t>, 1> headerParts = {std::span(header)};
  std::array<ReadRequest, 2> last;
  last[0].offset = source_->size();
  last[0].parts = pastParts;
  last[1].offset = 0;
  last[1].parts = headerParts;
  const std::span<ReadRequest> batch(last.data(), header.empty() ? 1 : 2);
  if (!sameAsRead(pages, cold_ > 0, pages.empty() ? std::span<ReadRequest>() : batch)) {
    return false;
  }
  if (pages.empty()) readBatch(*source_, batch, cold_ > 0);
  if (last[0].failure || last[0].got != 0) return false;
  return header.empty() ||
         sameAsRead(0, !last[1].failure && last[1].got == header.size() ? header.data() : nullptr);
}

void PageStore::letGo(PageFrame& frame) const noexcept {
  frame.ahead = false;
  recent_.push(frame);
  if (recent_.size > kRecentPages) {
    // A page read ahead came into use and went: the oldest recent page makes room for it.
    PageFrame& oldest = *recent_.oldest;
    forget(oldest);
    recent_.unlink(oldest);
    byNumber_.erase(oldest.number);
    spare_.push_back(&oldest);
  }
}

void PageStore::keepAhead(PageFrame& frame) const noexcept {
  frame.ahead = true;
  ahead_.push(frame);
}

void PageStore::unlink(PageFrame& frame) const noexcept {
  (frame.ahead ? ahead_ : recent_).unlink(frame);
  frame.ahead = false;
}

void PageStore::FrameList::push(PageFrame& frame) noexcept {
  frame.older = newest;
  frame.newer = nullptr;
  if (newest != nullptr) newest->newer = &frame;
  newest = &frame;
  if (oldest == nullptr) oldest = &frame;
  ++size;
}

void PageStore::FrameList::unlink(PageFrame& frame) noexcept {
  (frame.newer != nullptr ? frame.newer->older : newest) = frame.older;
  (frame.older != nullptr ? frame.older->newer : oldest) = frame.newer;
  frame.newer = nullptr;
  frame.older = nullptr;
  --size;
}

}  // namespace orbelind::jet::detail
