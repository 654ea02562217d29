#include "jet/index_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace orbelind::jet::detail {

namespace {

// Eight bytes at `p` as one number whose order is that of the bytes.
std::uint64_t word(const char* p) {
  std::uint64_t value = 0;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// Byte order, then the shorter first. Keys are a few words long, where a call to memcmp costs
// more than the comparison.
int compareBytes(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= common; i += 8) {
    const std::uint64_t x = word(a.data() + i);
    const std::uint64_t y = word(b.data() + i);
    if (x != y) return x < y ? -1 : 1;
  }
  for (; i < common; ++i) {
    const auto x = static_cast<std::uint8_t>(a[i]);
    const auto y = static_cast<std::uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool rowBefore(RowId a, RowId b) {
  return ((std::uint64_t{a.page} << 8) | a.row) < ((std::uint64_t{b.page} << 8) | b.row);
}

}  // namespace

void IndexPage::load(const File& file, std::uint32_t number, std::uint32_t tablePage,
                     std::optional<std::uint32_t> referrer, PageCounter& counter) {
  // Empty until the page proves sound, so that nothing is read of a page that failed.
  page_.reset();
  packed_ = nullptr;
  count_ = 0;
  joinedFor_ = SIZE_MAX;

  const Format& format = file.format();
  Region page = file.pages().page(number, counter, referrer);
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
  const bool leaf = type == static_cast<std::uint8_t>(PageType::kIndexLeaf);
  const std::size_t prefixLength = format.indexPrefixLengthSize == 1
                                       ? page.u8(format.indexPrefixLengthOffset)
                                       : page.u16(format.indexPrefixLengthOffset);
  const std::size_t trailer = kEntryRowPointerSize + (leaf ? 0 : kEntryChildPointerSize);
  const std::size_t maskSize = format.indexEntryMaskSize;
  const std::uint8_t* mask = page.bytes(format.indexEntryMaskOffset, maskSize).data();
  const std::size_t area = page.size() - format.indexEntriesOffset;
  const std::uint8_t* packed = page.bytes(format.indexEntriesOffset, area).data();
  // Each set bit ends an entry. Every entry is the shared prefix followed by its own bytes; the
  // first one stores the prefix too. This loop runs for every leaf a walk passes: it only notes
  // where each entry ends, and checks the lengths once it is done.
  if (ends_.size() < maskSize * 8) ends_.resize(maskSize * 8);
  std::uint16_t* const ends = ends_.data();
  std::size_t count = 0;
  for (std::size_t word = 0; word < maskSize; word += 8) {
    // Eight bytes of the bitmap at a time, low bit first.
    std::uint64_t bits = 0;
    if (std::endian::native == std::endian::little && word + 8 <= maskSize) {
      std::memcpy(&bits, mask + word, sizeof bits);
    } else {
      for (std::size_t i = 0; i < 8 && word + i < maskSize; ++i)
        bits |= static_cast<std::uint64_t>(mask[word + i]) << (8 * i);
    }
    for (; bits != 0; bits &= bits - 1)
      ends[count++] = static_cast<std::uint16_t>(word * 8 + std::countr_zero(bits));
  }
  if (count > 0) {
    if (ends[count - 1] > area)
      page.fail("index entry bitmap marks an entry past the end of the page");
    if (prefixLength > ends[0]) page.fail("index entry prefix is longer than the first entry");
    // The ends rise, so that their differences fit their type.
    std::uint16_t shortestOwn = UINT16_MAX;
    for (std::size_t i = 1; i < count; ++i)
      shortestOwn = std::min(shortestOwn, static_cast<std::uint16_t>(ends[i] - ends[i - 1]));
    if (ends[0] < trailer || (count > 1 && prefixLength + shortestOwn < trailer))
      page.fail("index entry is shorter than its row pointer");
  }
  count_ = count;
  number_ = number;
  leaf_ = leaf;
  next_ = page.u32(format.indexNextPageOffset);
  tail_ = page.u32(format.indexTailPageOffset);
  prefixLength_ = prefixLength;
  trailer_ = trailer;
  packed_ = packed;
  page_.emplace(std::move(page));
  // Seeks halve the entries and walks take them as they come, but neither reads them all; that
  // the last comes after the first keeps a chain of leaves, each checked against the one
  // before it, from going round.
  if (size() >= 2) {
    const std::size_t last = size() - 1;
    const int order = compareKeys(0, last);
    if (order > 0 || (order == 0 && !rowBefore(rowId(0), rowId(last))))
      failOrder(last, "the first entry");
  }
}

std::string_view IndexPage::key(std::size_t i) const {
  const Key k = keyOf(i);
  const char* bytes = reinterpret_cast<const char*>(packed_);
  // The first entry holds the prefix before its own bytes.
  if (i == 0 || k.length <= prefixLength_) return {bytes, k.length};
  if (prefixLength_ == 0) return k.rest;
  if (joinedFor_ != i) {
    joined_.assign(bytes, prefixLength_);
    joined_.append(k.rest);
    joinedFor_ = i;
  }
  return joined_;
}

void IndexPage::appendKey(std::size_t i, std::string& out) const {
  const Key k = keyOf(i);
  out.append(reinterpret_cast<const char*>(packed_), std::min(k.length, prefixLength_));
  out.append(k.rest);
}

void IndexPage::readPointers(std::size_t i, std::uint8_t* out) const {
  const std::size_t own = ends_[i] - begin(i);
  if (own >= trailer_) {
    std::memcpy(out, packed_ + ends_[i] - trailer_, trailer_);
    return;
  }
  // Entries that share their pointers in part share that part in the prefix too.
  const std::size_t length = prefixLength_ + own;
  for (std::size_t t = 0; t < trailer_; ++t) {
    const std::size_t at = length - trailer_ + t;
    out[t] = at < prefixLength_ ? packed_[at] : packed_[begin(i) + (at - prefixLength_)];
  }
}

RowId IndexPage::splitRowId(std::size_t i) const {
  std::array<std::uint8_t, kEntryRowPointerSize + kEntryChildPointerSize> pointers{};
  readPointers(i, pointers.data());
  return {be24(pointers.data()), pointers[3]};
}

std::uint32_t IndexPage::child(std::size_t i) const {
  if (leaf_) return 0;
  std::array<std::uint8_t, kEntryRowPointerSize + kEntryChildPointerSize> pointers{};
  readPointers(i, pointers.data());
  return be32(pointers.data() + kEntryRowPointerSize);
}

int IndexPage::compareKeys(std::size_t i, std::size_t j) const {
  const Key a = keyOf(i);
  const Key b = keyOf(j);
  // Both begin with the prefix, each cut to its length: a shorter cut is the other's beginning.
  const std::size_t headA = std::min(a.length, prefixLength_);
  const std::size_t headB = std::min(b.length, prefixLength_);
  if (headA != headB) return headA < headB ? -1 : 1;
  return compareBytes(a.rest, b.rest);
}

int IndexPage::compareKey(std::size_t i, std::string_view target) const {
  const Key a = keyOf(i);
  const std::size_t head = std::min(a.length, prefixLength_);
  const std::string_view prefix(reinterpret_cast<const char*>(packed_), head);
  if (const int order = compareBytes(prefix, target.substr(0, head)); order != 0) return order;
  return compareBytes(a.rest, target.substr(head));
}

bool IndexPage::sameKey(const Key& a, std::size_t j) const {
  const Key b = keyOf(j);
  return a.length == b.length && compareBytes(a.rest, b.rest) == 0;
}

bool IndexPage::entryBefore(std::size_t i, std::string_view key, RowId row) const {
  const int order = compareKey(i, key);
  return order < 0 || (order == 0 && rowBefore(rowId(i), row));
}

void IndexPage::checkStep(std::size_t i) const {
  const int order = compareKeys(i, i + 1);
  if (order < 0 || (order == 0 && rowBefore(rowId(i), rowId(i + 1)))) return;
  failOrder(i + 1, "the entry ahead of it");
}

std::size_t IndexPage::runEnd(std::size_t i, std::size_t limit) const {
  const std::size_t end = std::min(limit, size());
  if (i + 1 >= end) return i + 1;
  const Key run = keyOf(i);
  // `same` shares the run's key; `other` is past the run, or the end.
  std::size_t same = i;
  std::size_t step = 1;
  while (i + step < end && sameKey(run, i + step)) {
    same = i + step;
    step *= 2;
  }
  std::size_t other = std::min(i + step, end);
  while (other - same > 1) {
    const std::size_t middle = same + (other - same) / 2;
    (sameKey(run, middle) ? same : other) = middle;
  }
  if (other < end && compareKeys(same, other) > 0) failOrder(other, "the entry ahead of it");
  return other;
}

std::size_t IndexPage::lowerBound(std::string_view target) const {
  std::size_t low = 0;
  std::size_t high = size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (compareKey(middle, target) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void IndexPage::failOrder(std::size_t i, const char* ahead) const {
  page_->fail("index entry " + std::to_string(i) + " does not sort after " + ahead);
}

}  // namespace orbelind::jet::detail
