#pragma once

// Internal to the engine: telling a chain of links that comes round again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbelind::jet::detail {

// The links of a chain met so far (page numbers, row pointers), to tell exactly the first one met
// again, which makes the chain a loop. The first few are kept as they are; past them, one bit for
// each link the file can hold: a chain that jumps about the whole file costs its size / 64 at
// most (for row pointers, 256 links a page), never a node a link.
class ChainLinks {
 public:
  // Links are below `universe`.
  explicit ChainLinks(std::uint64_t universe) : universe_(universe) {}

  // Adds `link`; false when it was there already. REQUIRES: link < universe.
  [[nodiscard]] bool insert(std::uint64_t link) {
    if (bits_.empty()) {
      for (std::size_t i = 0; i < count_; ++i) {
        if (few_[i] == link) return false;
      }
      if (count_ < few_.size()) {
        few_[count_++] = link;
        return true;
      }
      bits_.assign((universe_ + 63) / 64, 0);
      for (const std::uint64_t kept : few_)
        set(kept);
    }
    if ((bits_[link / 64] >> (link % 64) & 1) != 0) return false;
    set(link);
    return true;
  }

 private:
  void set(std::uint64_t link) { bits_[link / 64] |= std::uint64_t{1} << (link % 64); }

  std::uint64_t universe_;
  std::array<std::uint64_t, 16> few_{};
  std::size_t count_ = 0;
  std::vector<std::uint64_t> bits_;
};

}  // namespace orbelind::jet::detail
