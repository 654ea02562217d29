#include "platform/jet/index_page.h"

#include <algorithm>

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
  std::string full;
  std::string prefix;
  std::size_t start = 0;
  for (std::size_t bit = 0; bit < std::size_t{format.indexEntryMaskSize} * 8; ++bit) {
    if (((mask[bit / 8] >> (bit % 8)) & 1) == 0) continue;
    if (bit > area) page.fail("index entry bitmap marks an entry past the end of the page");
    const auto stored = page.bytes(format.indexEntriesOffset + start, bit - start);
    start = bit;
    if (entries_.empty()) {
      if (prefixLength > stored.size()) {
        page.fail("index entry prefix is longer than the first entry");
      }
      prefix.assign(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(prefixLength));
      full.assign(stored.begin(), stored.end());
    } else {
      full.assign(prefix);
      full.append(stored.begin(), stored.end());
    }
    if (full.size() < trailer) page.fail("index entry is shorter than its row pointer");
    const auto* tail = reinterpret_cast<const std::uint8_t*>(full.data()) + full.size() - trailer;
    Entry entry;
    entry.keyOffset = static_cast<std::uint32_t>(keys_.size());
    entry.keyLength = static_cast<std::uint32_t>(full.size() - trailer);
    entry.row = {be24(tail), tail[3]};
    if (!leaf_) entry.child = be32(tail + kEntryRowPointerSize);
    keys_.append(full, 0, entry.keyLength);
    entries_.push_back(entry);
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
