#pragma once

// Internal to the engine: the page usage map that lists a table's pages.

#include <cstdint>
#include <optional>

#include "jet/file.h"

namespace orbelind::jet::detail {

// A usage map is a row of a data page. Type 0 holds a first page number and a bitmap of the
// pages after it; type 1 holds the numbers of usage map pages, the j-th of which is a bitmap
// of pages j * (pageSize - usageMapPageHeader) * 8 onwards. Bits are read low bit first.
class UsageMap {
 public:
  // The map named by row pointer `pointer`, read from page `referrer`.
  UsageMap(const File& file, std::uint32_t pointer, std::uint32_t referrer, PageCounter& counter);

  // The first page at or after `from` that the map marks; nothing past the last one.
  [[nodiscard]] std::optional<std::uint32_t> next(std::uint32_t from, PageCounter& counter);

 private:
  // The first set bit at or after `bit` in `bitmap`, as a bit index.
  [[nodiscard]] static std::optional<std::uint64_t> firstBit(const std::uint8_t* bitmap,
                                                             std::size_t bytes, std::uint64_t bit);
  [[nodiscard]] std::optional<std::uint32_t> checked(std::uint64_t page) const;

  const File* file_;
  Region row_;
  std::uint8_t type_ = 0;
  std::uint32_t start_ = 0;  // type 0: the page of bit 0
};

}  // namespace orbelind::jet::detail
