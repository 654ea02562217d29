#pragma once

// Internal to the engine: one page of an index tree, its entries unpacked.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/file.h"
#include "platform/jet/value.h"

namespace orbelind::jet::detail {

// An index page holds entries sorted by their bytes. Each entry is its key, the row pointer of
// the row it stands for, and on node pages the child page whose last entry it repeats. The
// entries are packed after the entry bitmap; those after the first leave out the prefix they
// share with the first (see Format).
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
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::string_view key(std::size_t i) const {
    return std::string_view(keys_).substr(entries_[i].keyOffset, entries_[i].keyLength);
  }
  [[nodiscard]] RowId rowId(std::size_t i) const { return entries_[i].row; }
  [[nodiscard]] std::uint32_t child(std::size_t i) const { return entries_[i].child; }

  // The first entry after `i` whose key differs from that of `i`; size() when none does.
  // Equal neighbours share their key's bytes, so this compares no bytes.
  [[nodiscard]] std::size_t runEnd(std::size_t i) const {
    const Entry& run = entries_[i];
    std::size_t end = i + 1;
    while (end < entries_.size() && entries_[end].keyOffset == run.keyOffset &&
           entries_[end].keyLength == run.keyLength)
      ++end;
    return end;
  }

  // Entries are in the order of their bytes: the key, then the row pointer (page, then row),
  // so that no two are equal. True when entry `i` comes before an entry of `key` and `row`.
  [[nodiscard]] bool entryBefore(std::size_t i, std::string_view key, RowId row) const;

  // The same, looking no further than entry `limit`.
  [[nodiscard]] std::size_t runEnd(std::size_t i, std::size_t limit) const {
    const Entry& run = entries_[i];
    std::size_t end = i + 1;
    limit = std::min(limit, entries_.size());
    while (end < limit && entries_[end].keyOffset == run.keyOffset &&
           entries_[end].keyLength == run.keyLength)
      ++end;
    return end;
  }

  // The first entry whose key is at or past `target` in byte order; size() when none is.
  [[nodiscard]] std::size_t lowerBound(std::string_view target) const;

 private:
  struct Entry {
    std::uint32_t keyOffset = 0;
    std::uint32_t keyLength = 0;
    RowId row;
    std::uint32_t child = 0;
  };

  static bool rowBefore(RowId a, RowId b) {
    return ((std::uint64_t{a.page} << 8) | a.row) < ((std::uint64_t{b.page} << 8) | b.row);
  }

  void readPointers(Entry& entry, const std::uint8_t* pointers) const {
    entry.row = {be24(pointers), pointers[3]};
    if (!leaf_) entry.child = be32(pointers + kEntryRowPointerSize);
  }

  std::uint32_t number_ = 0;
  bool leaf_ = true;
  std::uint32_t next_ = 0;
  std::uint32_t tail_ = 0;
  std::vector<Entry> entries_;
  std::string keys_;
};

}  // namespace orbelind::jet::detail
