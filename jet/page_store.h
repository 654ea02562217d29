#pragma once

// Internal to the engine: checked access to the pages of one open file.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "jet/file_source.h"
#include "jet/format.h"
#include "jet/reader_threads.h"

namespace orbelind::jet::detail {

// Pages read on behalf of one caller (a cursor, a table scan), so that a benchmark can tell an
// O(log n) seek from an O(n) walk; and the pages that caller said it will read next.
struct PageCounter {
  std::uint64_t pages = 0;
  std::vector<std::uint32_t> expected;  // not yet asked of the file
};

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t be24(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
         static_cast<std::uint32_t>(p[2]);
}
inline std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | be24(p + 1);
}

class PageStore;

// A page of the file in the store's memory. Its bytes stay put while any Region of it lives.
struct PageFrame {
  const PageStore* store = nullptr;
  std::uint32_t number = 0;
  std::uint32_t holders = 0;  // Regions of it alive
  // The frames no Region holds are on one of two lists, newest first: the recent pages, and
  // the pages read ahead and not yet asked for (`ahead`).
  bool ahead = false;
  // Once a read took this copy of the page: its place in the store's pages watched, plus one.
  std::uint32_t watched = 0;
  PageFrame* newer = nullptr;
  PageFrame* older = nullptr;
  std::unique_ptr<std::uint8_t[]> bytes;
};

// The frames in memory by page number: open addressing over a table that grows with them, so
// that taking a page in and out allocates nothing.
class FrameIndex {
 public:
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] PageFrame* find(std::uint32_t number) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t at = home(number);; at = (at + 1) & mask()) {
      PageFrame* frame = slots_[at];
      if (frame == nullptr || frame->number == number) return frame;
    }
  }
  [[nodiscard]] bool contains(std::uint32_t number) const { return find(number) != nullptr; }
  // `frame->number` is its key; no frame of that number may be in already.
  void insert(PageFrame* frame);
  void erase(std::uint32_t number);

 private:
  [[nodiscard]] std::size_t mask() const { return slots_.size() - 1; }
  [[nodiscard]] std::size_t home(std::uint32_t number) const {
    return static_cast<std::size_t>((std::uint64_t{number} * 0x9E3779B97F4A7C15ULL) >> 32) & mask();
  }
  std::vector<PageFrame*> slots_;
  std::size_t size_ = 0;
};

// The pages a read used, by number: their places in a list, kept in blocks of neighbouring
// page numbers, a block made as the first page in it is used. A walk uses pages mostly in the
// order of the file, so that finding a page's place, and going through them in page order,
// reads memory in order, where a table spread by a hash missed the processor's cache at almost
// every page; and a read of a few pages of a large file touches little memory.
class WatchIndex {
 public:
  explicit WatchIndex(std::uint32_t pages) : blockOf_((std::size_t{pages} + kBlock - 1) / kBlock) {}
  // The place given to page `number`, 0 when it has none (a number past the file's pages, that
  // an error names, has none).
  [[nodiscard]] std::uint32_t find(std::uint32_t number) const noexcept {
    if (number / kBlock >= blockOf_.size()) return 0;
    const std::uint32_t block = blockOf_[number / kBlock];
    return block == 0 ? 0 : places_[(block - 1) * std::size_t{kBlock} + number % kBlock];
  }
  // `place` is not 0, and page `number` (below the count of pages given) has none yet.
  void insert(std::uint32_t number, std::uint32_t place) {
    std::uint32_t& block = blockOf_[number / kBlock];
    if (block == 0) {
      places_.resize(places_.size() + kBlock);
      block = static_cast<std::uint32_t>(places_.size() / kBlock);
    }
    places_[(block - 1) * std::size_t{kBlock} + number % kBlock] = place;
  }
  // Each page that has a place, in page order.
  template <typename Visit>
  void forEach(Visit visit) const {
    for (std::size_t at = 0; at < blockOf_.size(); ++at) {
      if (blockOf_[at] == 0) continue;
      const std::uint32_t* places = &places_[(blockOf_[at] - 1) * std::size_t{kBlock}];
      for (std::uint32_t i = 0; i < kBlock; ++i) {
        if (places[i] != 0) visit(static_cast<std::uint32_t>(at * kBlock + i));
      }
    }
  }

 private:
  // A cache line of places: a read of rows spread over the file makes a block for each.
  static constexpr std::uint32_t kBlock = 16;
  std::vector<std::uint32_t> blockOf_;  // by page number / kBlock, the block plus one
  std::vector<std::uint32_t> places_;   // the blocks, in the order made
};

// A run of bytes read from the file (a page, a row, a joined table definition) whose reads are
// checked against its end. A failed check raises JetError naming the page the bytes came from.
// A Region of a page keeps that page in memory until the last copy of it goes.
class Region {
 public:
  Region(const PageStore* store, std::optional<std::uint32_t> page, const char* what,
         const std::uint8_t* data, std::size_t size, PageFrame* frame = nullptr)
      : store_(store), page_(page), what_(what), data_(data), size_(size), frame_(frame) {
    hold();
  }
  Region(const Region& other)
      : store_(other.store_),
        page_(other.page_),
        what_(other.what_),
        data_(other.data_),
        size_(other.size_),
        frame_(other.frame_) {
    hold();
  }
  Region(Region&& other) noexcept
      : store_(other.store_),
        page_(other.page_),
        what_(other.what_),
        data_(other.data_),
        size_(other.size_),
        frame_(other.frame_) {
    other.frame_ = nullptr;
  }
  Region& operator=(const Region& other) {
    if (this != &other) {
      Region copy(other);
      swap(copy);
    }
    return *this;
  }
  Region& operator=(Region&& other) noexcept {
    Region taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~Region() { letGo(); }

  [[nodiscard]] const std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::optional<std::uint32_t> page() const { return page_; }
  [[nodiscard]] bool contains(std::size_t offset, std::size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  [[nodiscard]] std::uint8_t u8(std::size_t offset) const { return *at(offset, 1); }
  [[nodiscard]] std::uint16_t u16(std::size_t offset) const { return le16(at(offset, 2)); }
  [[nodiscard]] std::uint32_t u32(std::size_t offset) const { return le32(at(offset, 4)); }
  [[nodiscard]] std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t length) const {
    return {at(offset, length), length};
  }
  [[nodiscard]] Region sub(std::size_t offset, std::size_t length, const char* what) const {
    return {store_, page_, what, at(offset, length), length, frame_};
  }
  // The bytes [offset, offset + length) of this region are what a read relies on, on a page
  // taken by PageStore::dataPage(): a change to them is a change to what it read.
  void relyOn(std::size_t offset, std::size_t length) const;

  [[noreturn]] void fail(const std::string& problem) const;

 private:
  void hold() const {
    if (frame_ != nullptr) ++frame_->holders;
  }
  void letGo() noexcept;
  void swap(Region& other) noexcept {
    std::swap(store_, other.store_);
    std::swap(page_, other.page_);
    std::swap(what_, other.what_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(frame_, other.frame_);
  }

  [[nodiscard]] const std::uint8_t* at(std::size_t offset, std::size_t length) const {
    if (!contains(offset, length)) failCutShort();
    return data_ + offset;
  }
  [[noreturn]] void failCutShort() const;

  const PageStore* store_;
  std::optional<std::uint32_t> page_;
  const char* what_;
  const std::uint8_t* data_;
  std::size_t size_;
  PageFrame* frame_;
};

// The pages of one file, read with positioned reads into a small cache: the pages some Region
// holds, and up to kRecentPages others, the most recently used. Memory stays that small whatever
// the size of the file. Every page number read from the file comes through page(), which checks
// it before any byte of the page is read.
class PageStore {
 public:
  // Pages kept beyond those held: the most recently let go, and the most read ahead and not yet
  // asked for.
  static constexpr std::size_t kRecentPages = 256;
  static constexpr std::size_t kAheadPages = 256;
  // From a device that serves many reads at once but brings nothing nearer ahead of them (a
  // file server), every read is a round trip whatever its size: batches are larger, and so is
  // what waits read ahead.
  static constexpr std::size_t kSharedAheadPages = 4096;
  // The most pages one caller may say it expects at once.
  static constexpr std::size_t kMaxExpected = 1024;

  PageStore(std::string fileName, std::unique_ptr<FileSource> source, const Format& format);
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;
  ~PageStore();

  [[nodiscard]] const Format& format() const { return *format_; }
  [[nodiscard]] const std::string& fileName() const { return fileName_; }
  [[nodiscard]] std::uint32_t pageCount() const { return pageCount_; }
  [[nodiscard]] std::uint64_t fileSize() const { return source_->size(); }
  [[nodiscard]] std::uint64_t pagesTouched() const { return pagesTouched_; }
  // Pages read from the file: the pages asked for that the cache did not hold.
  [[nodiscard]] std::uint64_t pagesRead() const { return pagesRead_; }
  // True when page `number` is in the cache now: reading it waits for nothing.
  [[nodiscard]] bool inMemory(std::uint32_t number) const { return byNumber_.contains(number); }
  // Pages a caller looked at ahead of its walk, which it will read again later: they stay in
  // the cache as pages read ahead do, not as pages used.
  void keepAhead(std::span<const std::uint32_t> pages) const;
  // Pages in the cache now, held or not.
  [[nodiscard]] std::size_t pagesInMemory() const { return byNumber_.size(); }

  // Page `number`, counted in `counter`. `referrer` is the page that named it: a number past
  // the end of the file is that page's fault. A page the file no longer holds (it was cut
  // short while open) or that cannot be read is an error naming the page.
  [[nodiscard]] Region page(std::uint32_t number, PageCounter& counter,
                            std::optional<std::uint32_t> referrer) const;

  // Page `number`, which must be of `type`; `what` names what the caller looked for there.
  [[nodiscard]] Region typedPage(std::uint32_t number, PageType type, const char* what,
                                 PageCounter& counter, std::optional<std::uint32_t> referrer) const;
  // A data page, as typedPage() gives it, of which the caller relies on its header and on the
  // bytes it marks with Region::relyOn() only (the rows it reads and their offset entries):
  // unchangedSinceRead() compares those, and another row of the page may change. Any other use
  // of the page, through page() or an error raised on it, relies on all of it.
  [[nodiscard]] Region dataPage(std::uint32_t number, const char* what, PageCounter& counter,
                                std::optional<std::uint32_t> referrer) const;

  // The caller will read these pages soon, in this order (numbers past the end are left out).
  // Many of them are read at once into the cache, those near each other in the file by one
  // read; a few are only asked of the file ahead. While the file comes from a device (the first
  // page the caller then asks for is not at hand, or reads lately were not), they are asked of
  // it all together first, so that it serves them together.
  // `later` are the pages the caller will read after those, as askAhead() takes them; where the
  // file cannot bring them nearer, they are read with these.
  void expect(std::span<const std::uint32_t> pages, PageCounter& counter,
              std::span<const std::uint32_t> later = {}) const;
  // True while the file seems to come from a device: reads of late found pages not at hand.
  [[nodiscard]] bool fromDevice() const { return cold_ > 0; }
  // True while the pages a caller says it will read later come with those it expects: the file
  // comes from a device that a prefetch cannot bring them nearer from.
  [[nodiscard]] bool readsLaterAtOnce() const { return cold_ > 0 && !source_->prefetchHelps(); }
  // The most pages kept read ahead and not yet asked for: more while reads later come at once.
  [[nodiscard]] std::size_t aheadPages() const {
    return readsLaterAtOnce() ? kSharedAheadPages : kAheadPages;
  }
  // Pages the caller will read after those it expects: while the file comes from a device,
  // asked of it now, so that they are on their way when expected.
  void askAhead(std::span<const std::uint32_t> pages) const;
  // The fewest pages expect() reads at once.
  static constexpr std::size_t kReadAheadFrom = 4;

  [[noreturn]] void fail(std::optional<std::uint32_t> page, const std::string& problem) const;

  // `bytes`, read from the start of the file, hold its first pages: they wait in the cache as
  // pages read ahead do (a short last page is left out).
  void seed(std::span<const std::uint8_t> bytes) const;

  // True when every page read through this store since it was made, read again now from the
  // file, is as it was when first read (each copy of it, when it was read more than once), and
  // the file has not grown: nothing a read relied on changed meanwhile. The database's header
  // page, with its commit area, is read at opening and once more last. A read that fails now
  // counts as a change. Of a page taken by dataPage() alone, only what its reads relied on.
  [[nodiscard]] bool unchangedSinceRead() const;
  // Distinct pages unchangedSinceRead() reads again.
  [[nodiscard]] std::size_t pagesWatched() const { return watched_.size(); }

 private:
  friend class Region;
  // What a read relied on in one page it used, and what tells later whether that changed.
  struct Watched {
    // The bytes relied on when not `whole`: the page's header, then these ranges [from, to).
    static constexpr std::size_t kMostRanges = 4;
    // Where the copy of the page that the read used is.
    enum class Copy : std::uint8_t {
      kInMemory,       // in its frame
      kFingerprinted,  // in its frame, and `fingerprint` is taken of it
      // Gone from memory, `fingerprint` taken as it left. A frame may hold the page again, read
      // ahead, not yet compared with it.
      kGone,
    };
    std::uint64_t fingerprint = 0;
    std::uint32_t page = 0;
    Copy copy = Copy::kInMemory;
    bool whole = true;
    std::uint8_t rangeCount = 0;
    std::array<std::array<std::uint16_t, 2>, kMostRanges> ranges{};
    // From now on the read relies on the whole page, as the copy in memory holds it.
    void relyOnWhole() {
      whole = true;
      rangeCount = 0;
      copy = Copy::kInMemory;
    }
  };
  [[nodiscard]] Region take(std::uint32_t number, PageCounter& counter,
                            std::optional<std::uint32_t> referrer, bool whole) const;
  // `region`, page `number`, which must be of `type`.
  [[nodiscard]] Region ofType(Region region, std::uint32_t number, PageType type, const char* what,
                              std::optional<std::uint32_t> referrer) const;
  void watch(PageFrame& frame, bool whole) const;
  void relyOn(const PageFrame& frame, std::size_t offset, std::size_t length) const noexcept;
  [[nodiscard]] std::uint64_t fingerprintOf(const Watched& watched,
                                            const std::uint8_t* bytes) const noexcept;
  [[nodiscard]] bool sameRelied(const Watched& watched, const std::uint8_t* then,
                                const std::uint8_t* now) const noexcept;
  [[nodiscard]] bool sameAsRead(std::uint32_t number, const std::uint8_t* now) const noexcept;
  // `tail` is read with the last of `pages`.
  [[nodiscard]] bool sameAsRead(std::span<const std::uint32_t> pages, bool fromDevice,
                                std::span<ReadRequest> tail) const;
  [[nodiscard]] PageFrame& load(std::uint32_t number, PageCounter& counter) const;
  [[nodiscard]] PageFrame& freeFrame(bool ahead) const;
  void fill(PageFrame& frame, std::uint32_t number, PageCounter& counter) const;
  void readAhead(std::vector<std::uint32_t> pages) const;
  [[nodiscard]] std::vector<ByteRange> ranges(std::span<const std::uint32_t> sorted) const;
  void prefetch(PageCounter& counter) const;
  void askFile(std::vector<std::uint32_t> pages) const;
  struct FrameList {
    PageFrame* newest = nullptr;
    PageFrame* oldest = nullptr;
    std::size_t size = 0;
    void push(PageFrame& frame) noexcept;
    void unlink(PageFrame& frame) noexcept;
  };
  void letGo(PageFrame& frame) const noexcept;
  // Keeps what is needed to tell later whether the watched page in `frame`, about to leave
  // memory, changed in the file.
  void forget(const PageFrame& frame) const noexcept;
  void keepAhead(PageFrame& frame) const noexcept;
  void unlink(PageFrame& frame) const noexcept;

  std::string fileName_;
  std::unique_ptr<FileSource> source_;
  mutable EndingThreads helpersEnding_;  // the check's, from its last time
  const Format* format_;
  std::uint32_t pageCount_;
  // The totals over every caller; kept per open file, never global.
  mutable std::uint64_t pagesTouched_ = 0;
  mutable std::uint64_t pagesRead_ = 0;
  // Reads of late that found their page not at hand: while some did, what callers expect is
  // asked of the file at once.
  static constexpr unsigned kColdReads = 64;
  mutable unsigned cold_ = 0;

  mutable std::vector<std::unique_ptr<PageFrame>> frames_;  // every frame, in memory or spare
  mutable std::vector<PageFrame*> spare_;                   // frames that hold no page
  mutable FrameIndex byNumber_;
  // The pages asked of the file ahead once already: a bit a page, so 16 KiB a gigabyte.
  mutable std::vector<bool> asked_;
  mutable FrameList recent_;
  mutable FrameList ahead_;
  // Every page read through page() or dataPage() since the store was made, in the order first
  // read, and by page number its place there plus one.
  mutable std::vector<Watched> watched_;
  mutable WatchIndex watchedAt_;
  // A page read again while the read went on was no longer as first read.
  mutable bool changed_ = false;
  // Whole pages fingerprinted with the processor's 256-bit vectors.
  bool wideFingerprints_ = false;
};

inline void Region::letGo() noexcept {
  if (frame_ != nullptr && --frame_->holders == 0) frame_->store->letGo(*frame_);
}

inline void Region::relyOn(std::size_t offset, std::size_t length) const {
  if (frame_ != nullptr) {
    frame_->store->relyOn(
        *frame_, static_cast<std::size_t>(at(offset, length) - frame_->bytes.get()), length);
  }
}

}  // namespace orbelind::jet::detail
