#include "jet/writer/writer_index.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orbelind::jet::detail {
namespace {

constexpr std::size_t kMaxPrefix = 255;

std::size_t commonPrefix(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min({a.size(), b.size(), kMaxPrefix});
  std::size_t length = 0;
  while (length < limit && a[length] == b[length])
    ++length;
  return length;
}

void appendBigEndian(std::string& bytes, std::uint32_t value, int size) {
  for (int i = size - 1; i >= 0; --i)
    bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The key part of an entry: what is left without its row pointer (and child page).
std::string_view keyOf(std::string_view entry, std::size_t trailer) {
  return entry.substr(0, entry.size() - trailer);
}

constexpr std::size_t kLeafTrailer = kEntryRowPointerSize;
constexpr std::size_t kNodeTrailer = kEntryRowPointerSize + kEntryChildPointerSize;

}  // namespace

IndexTreeBuilder::IndexTreeBuilder(const Format& format, PageFile& file, PageAllocator& allocator,
                                   std::uint32_t tableDefinitionPage)
    : format_(format),
      file_(file),
      allocator_(allocator),
      tableDefinitionPage_(tableDefinitionPage) {}

void IndexTreeBuilder::add(std::string_view key, std::uint32_t page, std::uint8_t row) {
  std::string entry(key);
  appendBigEndian(entry, page, 3);
  entry.push_back(static_cast<char>(row));
  // Entries compare as key bytes, then row pointer; keys of one index never are a proper prefix
  // of one another that matters here, but compare the parts apart all the same.
  if (!lastEntry_.empty()) {
    const std::string_view lastKey = keyOf(lastEntry_, kLeafTrailer);
    const int order = lastKey.compare(key);
    if (order > 0 || (order == 0 && lastEntry_.compare(lastKey.size(), kLeafTrailer, entry,
                                                       key.size(), kLeafTrailer) >= 0)) {
      throw std::logic_error("index entries out of order");
    }
  }
  lastEntry_ = entry;

  const std::size_t capacity = format_.pageSize - format_.indexEntriesOffset;
  if (!leafEnds_.empty()) {
    const std::string_view firstKey =
        keyOf(std::string_view(leafEntries_).substr(0, leafEnds_.front()), kLeafTrailer);
    const std::size_t prefix = std::min(leafPrefix_, commonPrefix(firstKey, key));
    const std::size_t size = leafEntries_.size() + entry.size() - leafEnds_.size() * prefix;
    if (size <= capacity) {
      leafEntries_ += entry;
      leafEnds_.push_back(leafEntries_.size());
      leafPrefix_ = prefix;
      return;
    }
    // The next leaf is the very next page: nothing else takes pages while leaves are built.
    writeLeaf(leafPage_ + 1);
  }
  leafPage_ = allocator_.take();
  pages_.push_back(leafPage_);
  leafEntries_ = entry;
  leafEnds_.assign(1, leafEntries_.size());
  leafPrefix_ = kMaxPrefix;
}

void IndexTreeBuilder::writeLeaf(std::uint32_t next) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  for (const std::size_t end : leafEnds_) {
    entries.push_back(std::string_view(leafEntries_).substr(start, end - start));
    start = end;
  }
  const std::uint32_t prev = leaves_.empty() ? 0 : leaves_.back().page;
  file_.write(leafPage_, page(PageType::kIndexLeaf, 0, prev, next, 0, entries,
                              entries.size() > 1 ? leafPrefix_ : 0));
  leaves_.push_back({std::string(entries.back()), leafPage_});
  leafEntries_.clear();
  leafEnds_.clear();
}

std::vector<IndexTreeBuilder::Group> IndexTreeBuilder::group(
    const std::vector<Child>& children) const {
  const std::size_t capacity = format_.pageSize - format_.indexEntriesOffset;
  std::vector<Group> groups;
  std::size_t first = 0;
  std::size_t size = 0;
  std::size_t prefix = kMaxPrefix;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const std::size_t entrySize = children[i].entry.size() + kEntryChildPointerSize;
    if (i == first) {
      size = entrySize;
      prefix = kMaxPrefix;
      continue;
    }
    const std::size_t shared =
        std::min(prefix, commonPrefix(keyOf(children[first].entry, kLeafTrailer),
                                      keyOf(children[i].entry, kLeafTrailer)));
    const std::size_t grown = size + entrySize - (i - first) * shared;
    if (grown <= capacity) {
      size += entrySize;
      prefix = shared;
      continue;
    }
    // No room for it as an entry: it closes the page as its tail.
    groups.push_back({first, i});
    first = i + 1;
  }
  if (first < children.size()) groups.push_back({first, children.size() - 1});
  return groups;
}

IndexPages IndexTreeBuilder::finish() {
  if (leafEnds_.empty() && leaves_.empty()) {
    const std::uint32_t root = allocator_.take();
    file_.write(root, page(PageType::kIndexLeaf, 0, 0, 0, 0, {}, 0));
    return {root, {root}};
  }
  if (!leafEnds_.empty()) writeLeaf(0);

  std::vector<Level> levels;
  std::vector<Child> children = std::move(leaves_);
  while (children.size() > 1) {
    Level level;
    level.children = std::move(children);
    level.groups = group(level.children);
    level.firstPage = allocator_.take(static_cast<std::uint32_t>(level.groups.size()));
    std::vector<Child> parents;
    for (std::size_t g = 0; g < level.groups.size(); ++g) {
      const Group& span = level.groups[g];
      parents.push_back(
          {level.children[span.last].entry, level.firstPage + static_cast<std::uint32_t>(g)});
      pages_.push_back(level.firstPage + static_cast<std::uint32_t>(g));
    }
    levels.push_back(std::move(level));
    children = std::move(parents);
  }
  for (std::size_t l = 0; l < levels.size(); ++l) {
    const std::vector<Group> parents = l + 1 < levels.size()
                                           ? levels[l + 1].groups
                                           : std::vector<Group>{{0, levels[l].groups.size() - 1}};
    writeLevel(levels[l], static_cast<std::uint8_t>(l + 1), parents);
  }
  return {children.front().page, std::move(pages_)};
}

void IndexTreeBuilder::writeLevel(const Level& level, std::uint8_t height,
                                  const std::vector<Group>& parents) {
  std::vector<std::size_t> parentOf(level.groups.size());
  for (std::size_t p = 0; p < parents.size(); ++p) {
    for (std::size_t g = parents[p].first; g <= parents[p].last; ++g)
      parentOf[g] = p;
  }
  for (std::size_t g = 0; g < level.groups.size(); ++g) {
    const Group& span = level.groups[g];
    const auto number = level.firstPage + static_cast<std::uint32_t>(g);
    const bool hasTail = span.last > span.first;
    const std::size_t stored = hasTail ? span.last : span.last + 1;
    std::vector<std::string> entries;
    for (std::size_t i = span.first; i < stored; ++i) {
      entries.push_back(level.children[i].entry);
      appendBigEndian(entries.back(), level.children[i].page, kEntryChildPointerSize);
    }
    std::vector<std::string_view> views(entries.begin(), entries.end());
    std::size_t prefix = 0;
    if (views.size() > 1) {
      prefix = commonPrefix(keyOf(views.front(), kNodeTrailer), keyOf(views.back(), kNodeTrailer));
    }
    const bool prevSibling = g > 0 && parentOf[g - 1] == parentOf[g];
    const bool nextSibling = g + 1 < level.groups.size() && parentOf[g + 1] == parentOf[g];
    file_.write(number, page(PageType::kIndexNode, height, prevSibling ? number - 1 : 0,
                             nextSibling ? number + 1 : 0,
                             hasTail ? level.children[span.last].page : 0, views, prefix));
  }
}

std::string IndexTreeBuilder::page(PageType type, std::uint8_t height, std::uint32_t prev,
                                   std::uint32_t next, std::uint32_t tail,
                                   const std::vector<std::string_view>& entries,
                                   std::size_t prefix) const {
  std::string bytes(format_.pageSize, '\0');
  bytes[0] = static_cast<char>(type);
  bytes[1] = 1;
  putU32(bytes, format_.indexParentOffset, tableDefinitionPage_);
  putU32(bytes, format_.indexPrevPageOffset, prev);
  putU32(bytes, format_.indexNextPageOffset, next);
  putU32(bytes, format_.indexTailPageOffset, tail);
  if (format_.indexPrefixLengthSize == 1) {
    bytes[format_.indexPrefixLengthOffset] = static_cast<char>(prefix);
  } else {
    putU16(bytes, format_.indexPrefixLengthOffset, static_cast<std::uint16_t>(prefix));
  }
  bytes[format_.indexLevelOffset] = static_cast<char>(height);
  std::size_t used = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view stored = i == 0 ? entries[i] : entries[i].substr(prefix);
    std::memcpy(bytes.data() + format_.indexEntriesOffset + used, stored.data(), stored.size());
    used += stored.size();
    const std::size_t at = format_.indexEntryMaskOffset + used / 8;
    bytes[at] = static_cast<char>(bytes[at] | (1 << (used % 8)));
  }
  putU16(bytes, format_.dataFreeSpaceOffset,
         static_cast<std::uint16_t>(format_.pageSize - format_.indexEntriesOffset - used));
  return bytes;
}

}  // namespace orbelind::jet::detail
