#include "platform/jet/index_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

namespace orbelind::jet::detail {

namespace {

// Byte order, then the shorter first.
int compareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t common = std::min(a.size(), b.size());
  if (common > 0) {
    if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

void IndexPage::load(const File& file, std::uint32_t number, std::uint32_t tablePage,
                     std::optional<std::uint32_t> referrer, PageCounter& counter) {
  const Format& format = file.format();
  const Region page = file.pages().page(number, counter, referrer);
  const std::uint8_t type = page.u8(0);
  if (type != static_cast<std::uint8_t>(PageType::kIndexLeaf) &&
      type != static_cast<std::uint8_t>(PageType::kIndexNode)) {
    std::string problem = "should be an index page but has page type " + std::to_string(type);
    if (referrer) problem += " (named by page " + std::to_string(*referrer) + ")";
    page.fail(problem);
  }
  if (page.u32(format.indexParentOffset) != tablePage) {
    page.fail("index page belongs to the table at page " +
              std::to_string(page.u32(format.indexParentOffset)) + ", not " +
              std::to_string(tablePage));
  }
  number_ = number;
  leaf_ = type == static_cast<std::uint8_t>(PageType::kIndexLeaf);
  next_ = page.u32(format.indexNextPageOffset);
  tail_ = page.u32(format.indexTailPageOffset);
  entries_.clear();
  keys_.clear();

  const std::size_t prefixLength = format.indexPrefixLengthSize == 1
                                       ? page.u8(format.indexPrefixLengthOffset)
                                       : page.u16(format.indexPrefixLengthOffset);
  const std::size_t trailer = kEntryRowPointerSize + (leaf_ ? 0 : kEntryChildPointerSize);
  const std::size_t maskSize = format.indexEntryMaskSize;
  const std::uint8_t* mask = page.bytes(format.indexEntryMaskOffset, maskSize).data();
  const std::size_t area = page.size() - format.indexEntriesOffset;
  const std::uint8_t* packed = page.bytes(format.indexEntriesOffset, area).data();
  // A walk unpacks every entry of every leaf it passes, so this loop is the cost of reading an
  // index: visit only the set bits, and build each key in place, once. Runs of equal keys are
  // the rule (many rows file under one title): an entry whose key bytes repeat those of the
  // entry before it shares that entry's key.
  const std::uint8_t* prefix = nullptr;
  std::span<const std::uint8_t> previousRest;
  std::size_t start = 0;
  for (std::size_t word = 0; word < maskSize; word += 8) {
    // Eight bytes of the bitmap at a time, low bit first.
    std::uint64_t bits = 0;
    if (std::endian::native == std::endian::little && word + 8 <= maskSize) {
      std::memcpy(&bits, mask + word, sizeof bits);
    } else {
      for (std::size_t i = 0; i < 8 && word + i < maskSize; ++i)
        bits |= static_cast<std::uint64_t>(mask[word + i]) << (8 * i);
    }
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t bit = word * 8 + static_cast<std::size_t>(std::countr_zero(bits));
      if (bit > area) page.fail("index entry bitmap marks an entry past the end of the page");
      // start <= bit <= area: the entry lies within the page.
      std::span<const std::uint8_t> own(packed + start, bit - start);
      start = bit;
      // Every entry is the shared prefix followed by its own bytes; the first one stores the
      // prefix too.
      if (prefix == nullptr) {
        if (prefixLength > own.size())
          page.fail("index entry prefix is longer than the first entry");
        prefix = own.data();
        own = own.subspan(prefixLength);
      }
      const std::size_t length = prefixLength + own.size();
      if (length < trailer) page.fail("index entry is shorter than its row pointer");
      const std::size_t keyLength = length - trailer;
      const std::span<const std::uint8_t> rest = keyLength > prefixLength
                                                     ? own.first(keyLength - prefixLength)
                                                     : std::span<const std::uint8_t>();
      Entry entry;
      int order = 0;  // of the key before against this one
      bool sameKey = false;
      // Keys that both hold the whole prefix are ordered by their own bytes alone.
      const bool ownBytesOrder = !entries_.empty() && keyLength >= prefixLength &&
                                 entries_.back().keyLength >= prefixLength;
      if (ownBytesOrder) {
        order = compareBytes(previousRest, rest);
        sameKey = order == 0;
      } else if (!entries_.empty()) {
        sameKey = entries_.back().keyLength == keyLength && compareBytes(previousRest, rest) == 0;
      }
      if (sameKey) {
        entry.keyOffset = entries_.back().keyOffset;
      } else {
        entry.keyOffset = static_cast<std::uint32_t>(keys_.size());
        keys_.append(reinterpret_cast<const char*>(prefix), std::min(prefixLength, keyLength));
        keys_.append(reinterpret_cast<const char*>(rest.data()), rest.size());
        if (!entries_.empty() && !ownBytesOrder) {
          const std::string_view keys(keys_);
          order = keys.substr(entries_.back().keyOffset, entries_.back().keyLength)
                      .compare(keys.substr(entry.keyOffset));
        }
      }
      entry.keyLength = static_cast<std::uint32_t>(keyLength);
      previousRest = rest;
      // The pointers end the entry; entries that share them in part share that part in the
      // prefix too.
      if (own.size() >= trailer) {
        readPointers(entry, own.data() + own.size() - trailer);
      } else {
        std::array<std::uint8_t, kEntryRowPointerSize + kEntryChildPointerSize> spanning{};
        for (std::size_t i = 0; i < trailer; ++i) {
          const std::size_t at = keyLength + i;
          spanning[i] = at < prefixLength ? prefix[at] : own[at - prefixLength];
        }
        readPointers(entry, spanning.data());
      }
      // Seeks search the entries by halves and walks take them as they come: both rely on
      // their order (the key, then the row pointer), which is also what keeps a damaged chain of
      // leaves from going round for ever.
      if (!entries_.empty() &&
          (order > 0 || (order == 0 && !rowBefore(entries_.back().row, entry.row)))) {
        page.fail("index entry " + std::to_string(entries_.size()) +
                  " does not sort after the entry ahead of it");
      }
      entries_.push_back(entry);
    }
  }
}

bool IndexPage::entryBefore(std::size_t i, std::string_view key, RowId row) const {
  const int order = this->key(i).compare(key);
  return order < 0 || (order == 0 && rowBefore(rowId(i), row));
}

std::size_t IndexPage::lowerBound(std::string_view target) const {
  std::size_t low = 0;
  std::size_t high = entries_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (key(middle) < target) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace orbelind::jet::detail
