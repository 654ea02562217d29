#include "jet/usage_map.h"

#include <string>

#include "jet/row.h"

namespace orbelind::jet::detail {

UsageMap::UsageMap(const File& file, std::uint32_t pointer, std::uint32_t referrer,
                   PageCounter& counter)
    : file_(&file), row_(rowAt(file, pointer, referrer, counter)) {
  type_ = row_.u8(0);
  if (type_ == 0) {
    start_ = row_.u32(1);
  } else if (type_ != 1) {
    row_.fail("usage map has unknown type " + std::to_string(type_));
  }
}

std::optional<std::uint64_t> UsageMap::firstBit(const std::uint8_t* bitmap, std::size_t bytes,
                                                std::uint64_t bit) {
  for (std::uint64_t byte = bit / 8; byte < bytes; ++byte) {
    std::uint8_t bits = bitmap[byte];
    if (byte == bit / 8) bits = static_cast<std::uint8_t>(bits & (0xFF << (bit % 8)));
    if (bits == 0) continue;
    for (int i = 0; i < 8; ++i) {
      if (((bits >> i) & 1) != 0) return byte * 8 + static_cast<std::uint64_t>(i);
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> UsageMap::checked(std::uint64_t page) const {
  if (page >= file_->pages().pageCount()) {
    row_.fail("usage map marks page " + std::to_string(page) + ", past the end of the file");
  }
  return static_cast<std::uint32_t>(page);
}

std::optional<std::uint32_t> UsageMap::next(std::uint32_t from, PageCounter& counter) {
  if (type_ == 0) {
    const std::uint64_t first = from < start_ ? 0 : std::uint64_t{from} - start_;
    const auto bit = firstBit(row_.data() + 5, row_.size() - 5, first);
    if (!bit) return std::nullopt;
    return checked(start_ + *bit);
  }
  const Format& format = file_->format();
  const std::uint64_t perPage = std::uint64_t{format.pageSize - format.usageMapPageHeader} * 8;
  const std::size_t maps = (row_.size() - 1) / 4;
  for (std::size_t j = from / perPage; j < maps; ++j) {
    const std::uint32_t mapPage = row_.u32(1 + j * 4);
    if (mapPage == 0) continue;
    const Region bitmap = file_->pages().typedPage(mapPage, PageType::kUsageMap, "a usage map page",
                                                   counter, row_.page());
    const std::uint64_t base = j * perPage;
    const std::uint64_t first = from > base ? from - base : 0;
    const auto bit = firstBit(bitmap.data() + format.usageMapPageHeader,
                              format.pageSize - format.usageMapPageHeader, first);
    if (bit) return checked(base + *bit);
  }
  return std::nullopt;
}

}  // namespace orbelind::jet::detail
