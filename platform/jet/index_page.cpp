#include "platform/jet/index_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

namespace orbelind::jet::detail {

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
  const std::uint8_t* mask =
      page.bytes(format.indexEntryMaskOffset, format.indexEntryMaskSize).data();
  const std::size_t area = page.size() - format.indexEntriesOffset;
  // A walk unpacks every entry of every leaf it passes, so this loop is the cost of reading an
  // index: visit only the set bits, and build each key in place, once. Runs of equal keys are
  // the rule (many rows file under one title): an entry whose key bytes repeat those of the
  // entry before it shares that entry's key.
  const std::uint8_t* prefix = nullptr;
  std::span<const std::uint8_t> previousRest;
  std::size_t start = 0;
  for (std::size_t word = 0; word < format.indexEntryMaskSize; word += 8) {
    // Eight bytes of the bitmap at a time, low bit first.
    std::uint64_t bits = 0;
    const std::size_t count = std::min<std::size_t>(8, format.indexEntryMaskSize - word);
    for (std::size_t i = 0; i < count; ++i)
      bits |= static_cast<std::uint64_t>(mask[word + i]) << (8 * i);
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t bit = word * 8 + static_cast<std::size_t>(std::countr_zero(bits));
      if (bit > area) page.fail("index entry bitmap marks an entry past the end of the page");
      const auto stored = page.bytes(format.indexEntriesOffset + start, bit - start);
      start = bit;
      // Every entry is the shared prefix followed by its own bytes; the first one stores the
      // prefix too.
      std::span<const std::uint8_t> own = stored;
      if (prefix == nullptr) {
        if (prefixLength > stored.size()) {
          page.fail("index entry prefix is longer than the first entry");
        }
        prefix = stored.data();
        own = stored.subspan(prefixLength);
      }
      const std::size_t length = prefixLength + own.size();
      if (length < trailer) page.fail("index entry is shorter than its row pointer");
      const std::size_t keyLength = length - trailer;
      // The pointers end the entry; entries that share them in part share that part in the
      // prefix too.
      std::array<std::uint8_t, kEntryRowPointerSize + kEntryChildPointerSize> spanning{};
      if (own.size() < trailer) {
        for (std::size_t i = 0; i < trailer; ++i) {
          const std::size_t at = keyLength + i;
          spanning[i] = at < prefixLength ? prefix[at] : own[at - prefixLength];
        }
      }
      const std::uint8_t* pointers =
          own.size() < trailer ? spanning.data() : own.data() + own.size() - trailer;
      const std::span<const std::uint8_t> rest = keyLength > prefixLength
                                                     ? own.first(keyLength - prefixLength)
                                                     : std::span<const std::uint8_t>();
      Entry entry;
      if (!entries_.empty() && entries_.back().keyLength == keyLength &&
          std::ranges::equal(rest, previousRest)) {
        entry.keyOffset = entries_.back().keyOffset;
      } else {
        entry.keyOffset = static_cast<std::uint32_t>(keys_.size());
        keys_.append(reinterpret_cast<const char*>(prefix), std::min(prefixLength, keyLength));
        keys_.append(reinterpret_cast<const char*>(rest.data()), rest.size());
      }
      entry.keyLength = static_cast<std::uint32_t>(keyLength);
      previousRest = rest;
      entry.row = {be24(pointers), pointers[3]};
      if (!leaf_) entry.child = be32(pointers + kEntryRowPointerSize);
      entries_.push_back(entry);
    }
  }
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
