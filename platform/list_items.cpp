#include "platform/list_items.h"

#include <algorithm>
#include <iterator>

namespace orbelind::platform {
namespace {

// Small enough that an insert moves few entries, large enough that splits stay rare.
constexpr std::size_t kMaxBlock = 128;

}  // namespace

ListItems::ListItems(const Text& text, bool sorted) : text_(text), sorted_(sorted) {}

std::size_t ListItems::add(std::string_view item) {
  if (!sorted_) {
    const std::size_t index = items_.size();
    items_.emplace_back(item);
    firstByUpper_.try_emplace(Text::upper(item), index);
    ++size_;
    return index;
  }
  std::string key = orderKey(item);
  if (blocks_.empty()) {
    blocks_.emplace_back().push_back(Entry{std::move(key), std::string(item)});
    rebuildCounts();
    size_ = 1;
    return 0;
  }
  // The first block whose last key is above the new one takes it, after its equals.
  auto block =
      std::upper_bound(blocks_.begin(), blocks_.end(), key,
                       [](const std::string& k, const Block& b) { return k < b.back().key; });
  if (block == blocks_.end()) block = std::prev(blocks_.end());
  const auto at = std::upper_bound(block->begin(), block->end(), key,
                                   [](const std::string& k, const Entry& e) { return k < e.key; });
  const auto blockIndex = static_cast<std::size_t>(block - blocks_.begin());
  const auto offset = static_cast<std::size_t>(at - block->begin());
  block->insert(at, Entry{std::move(key), std::string(item)});
  ++size_;
  const std::size_t index = itemsBefore(blockIndex) + offset;
  if (block->size() > kMaxBlock) {
    Block upper(std::make_move_iterator(block->begin() + kMaxBlock / 2),
                std::make_move_iterator(block->end()));
    block->resize(kMaxBlock / 2);
    blocks_.insert(block + 1, std::move(upper));
    rebuildCounts();
  } else {
    grow(blockIndex, 1);
  }
  return index;
}

void ListItems::clear() {
  size_ = 0;
  items_.clear();
  firstByUpper_.clear();
  blocks_.clear();
  counts_.clear();
}

const std::string& ListItems::at(std::size_t index) const {
  if (!sorted_) return items_[index];
  // Descend the Fenwick tree to the block that holds the index.
  std::size_t block = 0;
  std::size_t rest = index;
  std::size_t step = 1;
  while (step * 2 <= blocks_.size())
    step *= 2;
  for (; step > 0; step /= 2) {
    if (block + step <= blocks_.size() && counts_[block + step] <= rest) {
      block += step;
      rest -= counts_[block];
    }
  }
  return blocks_[block][rest].text;
}

std::optional<std::size_t> ListItems::findExact(std::string_view item) const {
  const std::string upper = Text::upper(item);
  if (!sorted_) {
    const auto found = firstByUpper_.find(upper);
    if (found == firstByUpper_.end()) return std::nullopt;
    return found->second;
  }
  // Equal items have the same key, so they lie in the run of that key, among items the
  // collation alone calls equal ("A25" and "A²5").
  const std::string key = text_.sortKey(upper);
  auto block =
      std::lower_bound(blocks_.begin(), blocks_.end(), key,
                       [](const Block& b, const std::string& k) { return b.back().key < k; });
  if (block == blocks_.end()) return std::nullopt;
  auto at = std::lower_bound(block->begin(), block->end(), key,
                             [](const Entry& e, const std::string& k) { return e.key < k; });
  for (;;) {
    if (at == block->end()) {
      if (++block == blocks_.end()) return std::nullopt;
      at = block->begin();
    }
    if (at->key != key) return std::nullopt;
    if (Text::upper(at->text) == upper) {
      return itemsBefore(static_cast<std::size_t>(block - blocks_.begin())) +
             static_cast<std::size_t>(at - block->begin());
    }
    ++at;
  }
}

std::string ListItems::orderKey(std::string_view item) const {
  return text_.sortKey(Text::upper(item));
}

std::size_t ListItems::itemsBefore(std::size_t block) const {
  std::size_t sum = 0;
  for (std::size_t i = block; i > 0; i -= i & (~i + 1))
    sum += counts_[i];
  return sum;
}

void ListItems::grow(std::size_t block, std::ptrdiff_t by) {
  for (std::size_t i = block + 1; i < counts_.size(); i += i & (~i + 1)) {
    counts_[i] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(counts_[i]) + by);
  }
}

void ListItems::rebuildCounts() {
  counts_.assign(blocks_.size() + 1, 0);
  for (std::size_t i = 1; i < counts_.size(); ++i) {
    counts_[i] += blocks_[i - 1].size();
    const std::size_t parent = i + (i & (~i + 1));
    if (parent < counts_.size()) counts_[parent] += counts_[i];
  }
}

}  // namespace orbelind::platform
