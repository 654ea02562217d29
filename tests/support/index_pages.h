#pragma once

// Finding and damaging the leaf pages of an index in a Jet 3 file's bytes, for tests of
// damaged chains: the leaves in chain order, and stores into a page.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orbelind::testing {

inline constexpr std::size_t kJetPageSize = 2048;
inline constexpr std::size_t kIndexNextPageAt = 12;

inline std::uint32_t pageLe32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

inline void putPageLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The leaf pages of the index whose root is `root`, first to last along their chain: down the
// first child of each node page, then along the next-page links.
inline std::vector<std::uint32_t> leafChain(const std::vector<std::uint8_t>& bytes,
                                            std::uint32_t root) {
  constexpr std::size_t kMaskAt = 22;
  constexpr std::size_t kMaskSize = 226;
  constexpr std::size_t kEntriesAt = 248;
  std::uint32_t page = root;
  for (int depth = 0; bytes.at(page * kJetPageSize) == 0x03; ++depth) {
    if (depth == 32) throw std::runtime_error("index tree too deep");
    // The first entry ends at the first set bit of the entry mask; its last 4 bytes name the
    // child page, big-endian.
    const std::uint8_t* p = bytes.data() + page * kJetPageSize;
    std::size_t end = 0;
    while (end < kMaskSize * 8 && ((p[kMaskAt + end / 8] >> (end % 8)) & 1) == 0)
      ++end;
    const std::uint8_t* child = p + kEntriesAt + end - 4;
    page = (static_cast<std::uint32_t>(child[0]) << 24) | (child[1] << 16) | (child[2] << 8) |
           child[3];
  }
  std::vector<std::uint32_t> leaves;
  for (; page != 0; page = pageLe32(bytes, page * kJetPageSize + kIndexNextPageAt)) {
    if (leaves.size() > bytes.size() / kJetPageSize) throw std::runtime_error("leaves loop");
    leaves.push_back(page);
  }
  return leaves;
}

// Points the next-page link of leaf `from` at page `to`.
inline void linkLeaf(std::vector<std::uint8_t>& bytes, std::uint32_t from, std::uint32_t to) {
  putPageLe32(bytes, from * kJetPageSize + kIndexNextPageAt, to);
}

}  // namespace orbelind::testing
