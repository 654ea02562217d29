#pragma once

// Finding and damaging the leaf pages of an index in a Jet 3 file's bytes, for tests of
// damaged chains: the leaves in chain order, and stores into a page.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orbelind::testing {

inline constexpr std::size_t kJetPageSize = 2048;
inline constexpr std::size_t kIndexNextPageAt = 12;
inline constexpr std::size_t kIndexPrefixAt = 20;
inline constexpr std::size_t kIndexMaskAt = 22;
inline constexpr std::size_t kIndexMaskSize = 226;
inline constexpr std::size_t kIndexEntriesAt = 248;

inline std::uint32_t pageLe32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

inline void putPageLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Where each entry of index page `page` ends, as offsets into the file's bytes: entry i starts
// where entry i - 1 ends (the first at the entries' start) and ends with its pointers.
inline std::vector<std::size_t> entryEnds(const std::vector<std::uint8_t>& bytes,
                                          std::uint32_t page) {
  const std::size_t at = page * kJetPageSize;
  std::vector<std::size_t> ends;
  for (std::size_t bit = 0; bit < kIndexMaskSize * 8; ++bit) {
    if ((bytes.at(at + kIndexMaskAt + bit / 8) >> (bit % 8)) & 1)
      ends.push_back(at + kIndexEntriesAt + bit);
  }
  return ends;
}

// The leaf pages of the index whose root is `root`, first to last along their chain: down the
// first child of each node page, then along the next-page links.
inline std::vector<std::uint32_t> leafChain(const std::vector<std::uint8_t>& bytes,
                                            std::uint32_t root) {
  std::uint32_t page = root;
  for (int depth = 0; bytes.at(page * kJetPageSize) == 0x03; ++depth) {
    if (depth == 32) throw std::runtime_error("index tree too deep");
    // The last 4 bytes of the first entry name the child page, big-endian.
    const std::uint8_t* child = bytes.data() + entryEnds(bytes, page).at(0) - 4;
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

// Packs the entries of index page `page` again with the longest prefix they share (at most 255
// bytes), pointers included: where every entry holds one key, the prefix runs on into the row
// pointers, as the original engine leaves such pages.
inline void packWithLongestPrefix(std::vector<std::uint8_t>& bytes, std::uint32_t page) {
  const std::size_t at = page * kJetPageSize;
  const std::size_t oldPrefix = bytes.at(at + kIndexPrefixAt);
  std::vector<std::vector<std::uint8_t>> entries;
  std::size_t start = at + kIndexEntriesAt;
  for (const std::size_t end : entryEnds(bytes, page)) {
    std::vector<std::uint8_t> entry;
    if (!entries.empty())
      entry.assign(entries.front().begin(), entries.front().begin() + oldPrefix);
    entry.insert(entry.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                 bytes.begin() + static_cast<std::ptrdiff_t>(end));
    entries.push_back(std::move(entry));
    start = end;
  }
  std::size_t prefix = 255;
  for (const auto& entry : entries) {
    std::size_t shared = 0;
    while (shared < prefix && shared < entry.size() && entry[shared] == entries.front()[shared])
      ++shared;
    prefix = shared;
  }
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + kIndexMaskAt), kIndexMaskSize, 0);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + kIndexEntriesAt),
            bytes.begin() + static_cast<std::ptrdiff_t>(at + kJetPageSize), 0);
  bytes[at + kIndexPrefixAt] = static_cast<std::uint8_t>(prefix);
  std::size_t end = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t skip = i == 0 ? 0 : prefix;
    std::copy(entries[i].begin() + static_cast<std::ptrdiff_t>(skip), entries[i].end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + kIndexEntriesAt + end));
    end += entries[i].size() - skip;
    bytes[at + kIndexMaskAt + end / 8] |= static_cast<std::uint8_t>(1U << (end % 8));
  }
}

// Points the next-page link of leaf `from` at page `to`.
inline void linkLeaf(std::vector<std::uint8_t>& bytes, std::uint32_t from, std::uint32_t to) {
  putPageLe32(bytes, from * kJetPageSize + kIndexNextPageAt, to);
}

}  // namespace orbelind::testing
