#pragma once

// Internal to the engine: one page of an index tree, read in place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/file.h"
#include "jet/value.h"

namespace orbelind::jet::detail {

// An index page holds entries sorted by their bytes. Each entry is its key, the row pointer of
// the row it stands for, and on node pages the child page whose last entry it repeats. The
// entries are packed after the entry bitmap; those after the first leave out the prefix they
// share with the first (see Format).
//
// Loading a page only finds where its entries lie: a walk that passes most of a leaf by runs of
// one key (the code titles) would otherwise pay for every entry of it. Keys and pointers are read
// from the page when asked for, and the page stays in memory while this object holds it. Order
// is checked where a reader relies on it: the last entry against the first when the page is
// loaded, each step of a walk (checkStep), and the end of each run of one key (runEnd).
class IndexPage {
 public:
  // Reads page `number` of the index of the table defined at `tablePage`; `referrer` is the
  // page that named it. Replaces what the object held.
  void load(const File& file, std::uint32_t number, std::uint32_t tablePage,
            std::optional<std::uint32_t> referrer, PageCounter& counter);

  [[nodiscard]] std::uint32_t number() const { return number_; }
  [[nodiscard]] bool isLeaf() const { return leaf_; }
  [[nodiscard]] std::uint32_t nextPage() const { return next_; }
  [[nodiscard]] std::uint32_t tailPage() const { return tail_; }
  [[nodiscard]] std::size_t size() const { return count_; }

  // The key of entry `i`. The view lasts until the page is loaded again or the key of another
  // entry is asked for: most keys lie in the page whole, the others are put together here.
  [[nodiscard]] std::string_view key(std::size_t i) const;
  // Appends the key of entry `i` to `out`.
  void appendKey(std::size_t i, std::string& out) const;
  [[nodiscard]] RowId rowId(std::size_t i) const {
    if (ends_[i] - begin(i) >= trailer_) {
      const std::uint8_t* pointers = packed_ + ends_[i] - trailer_;
      return {be24(pointers), pointers[3]};
    }
    return splitRowId(i);
  }
  [[nodiscard]] std::uint32_t child(std::size_t i) const;
  // Child `i` of a node, its tail page past the last entry, 0 past that: the children in order.
  [[nodiscard]] std::uint32_t childOrTail(std::size_t i) const {
    return i < count_ ? child(i) : i == count_ ? tail_ : 0;
  }
  // The children of a node: its entries', then its tail page when it has one.
  [[nodiscard]] std::size_t childCount() const { return count_ + (tail_ != 0 ? 1 : 0); }
  // Past the last child of a node that holds entries of `runKey`, when their run goes on
  // into child `first`: an entry repeats its child's last key, so each child whose entry has
  // the key lies wholly in the run, and the first one whose entry has another ends it.
  [[nodiscard]] std::size_t runChildrenEnd(std::size_t first, std::string_view runKey) const {
    std::size_t end = first;
    while (end < count_ && key(end) == runKey)
      ++end;
    return std::min(end + 1, childCount());
  }

  // Entries are in the order of their bytes: the key, then the row pointer (page, then row),
  // so that no two are equal. True when entry `i` comes before an entry of `key` and `row`.
  [[nodiscard]] bool entryBefore(std::size_t i, std::string_view key, RowId row) const;
  // Fails unless entry `i` + 1 comes after entry `i`: a walk checks each step it takes.
  void checkStep(std::size_t i) const;

  // The first entry after `i` whose key differs from that of `i`, looking no further than entry
  // `limit`; size() when none does. Runs of one key are the rule (many rows file under one
  // title), so it leaps ahead and halves back, comparing a few keys of the run only; fails
  // when the entry that ends the run does not sort after it.
  [[nodiscard]] std::size_t runEnd(std::size_t i, std::size_t limit = SIZE_MAX) const;

  // The first entry whose key is at or past `target` in byte order; size() when none is.
  [[nodiscard]] std::size_t lowerBound(std::string_view target) const;

 private:
  // The key of an entry is the page's shared prefix, cut to the key's length, then the bytes of
  // its own that come before its pointers (`rest`).
  struct Key {
    std::size_t length;
    std::string_view rest;
  };
  [[nodiscard]] std::size_t begin(std::size_t i) const {
    return i == 0 ? prefixLength_ : ends_[i - 1];
  }
  [[nodiscard]] Key keyOf(std::size_t i) const {
    const std::size_t own = ends_[i] - begin(i);
    const std::size_t length = prefixLength_ + own - trailer_;
    const std::size_t rest = length > prefixLength_ ? length - prefixLength_ : 0;
    return {length, {reinterpret_cast<const char*>(packed_) + begin(i), rest}};
  }
  [[nodiscard]] bool sameKey(const Key& a, std::size_t j) const;
  // <0, 0 or >0 as the key of entry `i` sorts before, with or after that of entry `j`.
  [[nodiscard]] int compareKeys(std::size_t i, std::size_t j) const;
  [[nodiscard]] int compareKey(std::size_t i, std::string_view target) const;
  // The row pointer of an entry whose pointers lie partly in the prefix.
  [[nodiscard]] RowId splitRowId(std::size_t i) const;
  // The row pointer and, on a node, the child pointer of entry `i`, in that order.
  void readPointers(std::size_t i, std::uint8_t* out) const;
  [[noreturn]] void failOrder(std::size_t i, const char* ahead) const;

  std::optional<Region> page_;
  std::uint32_t number_ = 0;
  bool leaf_ = true;
  std::uint32_t next_ = 0;
  std::uint32_t tail_ = 0;
  const std::uint8_t* packed_ = nullptr;  // the first entry, which holds the prefix
  std::size_t prefixLength_ = 0;
  std::size_t trailer_ = 0;          // the pointers' bytes at the end of each entry
  std::vector<std::uint16_t> ends_;  // where each entry ends, from packed_; count_ of them
  std::size_t count_ = 0;
  mutable std::string joined_;  // a key put together, that of entry joinedFor_
  mutable std::size_t joinedFor_ = SIZE_MAX;
};

}  // namespace orbelind::jet::detail
