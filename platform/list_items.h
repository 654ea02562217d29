#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/text.h"

namespace orbelind::platform {

// The items of a list box, for toolkits whose own list cannot compare text as the text service
// does. Adding, finding an item equal to a text, and reading one by index each cost
// O(log n), so a list of a hundred thousand items fills in O(n log n).
class ListItems {
 public:
  // A sorted list keeps its items in the collation order of `text` (of their upper-cased forms,
  // so that equal items are neighbours), an item after those the collation calls equal to it;
  // an unsorted one keeps them in the order they came. `text` must outlive the list.
  ListItems(const Text& text, bool sorted);

  // The index the item went to.
  std::size_t add(std::string_view item);
  void clear();
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool sorted() const { return sorted_; }
  // REQUIRES: index < size().
  [[nodiscard]] const std::string& at(std::size_t index) const;
  // The first index whose item equals `item` letter case aside (Text::equalIgnoringCase), if
  // any.
  [[nodiscard]] std::optional<std::size_t> findExact(std::string_view item) const;

 private:
  struct Entry {
    std::string key;
    std::string text;
  };
  // A sorted list lives in blocks of bounded size, in order; a Fenwick tree over the block
  // sizes turns an index into a block and back without walking the blocks.
  using Block = std::vector<Entry>;

  [[nodiscard]] std::size_t itemsBefore(std::size_t block) const;
  void grow(std::size_t block, std::ptrdiff_t by);
  void rebuildCounts();
  [[nodiscard]] std::string orderKey(std::string_view item) const;

  const Text& text_;
  bool sorted_;
  std::size_t size_ = 0;
  // Unsorted lists.
  std::vector<std::string> items_;
  std::unordered_map<std::string, std::size_t> firstByUpper_;  // by upper-cased item
  // Sorted lists.
  std::vector<Block> blocks_;
  std::vector<std::size_t> counts_;  // Fenwick tree, 1-based
};

}  // namespace orbelind::platform
