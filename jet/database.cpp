#include "jet/database.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "jet/file.h"
#include "jet/general_sort_order.h"
#include "jet/index_key.h"
#include "platform/text.h"

namespace orbelind::jet {
namespace {

class MemorySource final : public FileSource {
 public:
  explicit MemorySource(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
      : bytes_(std::move(bytes)) {}
  std::uint64_t size() const noexcept override { return bytes_->size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    if (offset >= bytes_->size()) return 0;
    const std::size_t length =
        std::min<std::uint64_t>(into.size(), bytes_->size() - static_cast<std::size_t>(offset));
    std::memcpy(into.data(), bytes_->data() + offset, length);
    return length;
  }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

// A source shared by every handle opened on it, each through one of these.
class SharedSource final : public FileSource {
 public:
  explicit SharedSource(std::shared_ptr<const FileSource> source) : source_(std::move(source)) {}
  std::uint64_t size() const noexcept override { return source_->size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    return source_->read(offset, into);
  }
  std::size_t readAll(std::uint64_t offset,
                      std::span<const std::span<std::uint8_t>> parts) const override {
    return source_->readAll(offset, parts);
  }
  std::optional<std::size_t> readIfAtHand(std::uint64_t offset,
                                          std::span<std::uint8_t> into) const override {
    return source_->readIfAtHand(offset, into);
  }
  void readMany(std::span<ReadRequest> requests) const override { source_->readMany(requests); }
  void prefetch(std::span<const ByteRange> ranges) const override { source_->prefetch(ranges); }
  [[nodiscard]] bool prefetchHelps() const override { return source_->prefetchHelps(); }
  [[nodiscard]] bool lastReadCameQuick() const override { return source_->lastReadCameQuick(); }

 private:
  std::shared_ptr<const FileSource> source_;
};

// An index tree of a file of N pages is far less deep than this; deeper means its pages loop.
constexpr std::size_t kMaxIndexDepth = 32;

// The live row at `id` of the table defined at `definition`, named from page `referrer`.
detail::Region rowAtId(const detail::File& file, const TableDefinition& definition, RowId id,
                       std::optional<std::uint32_t> referrer, detail::PageCounter& counter) {
  const detail::Region page = file.pages().dataPage(id.page, "a data page", counter, referrer);
  if (page.u32(file.format().dataTableDefinitionOffset) != definition.page) {
    page.fail("holds no rows of table " + definition.name + " (named by page " +
              std::to_string(referrer.value_or(id.page)) + ")");
  }
  auto bytes = detail::readRow(file, page, id.row, counter);
  if (!bytes) {
    page.fail("row " + std::to_string(id.row) + " of table " + definition.name +
              " is deleted (named by page " + std::to_string(referrer.value_or(id.page)) + ")");
  }
  return *bytes;
}

// Drops the last UTF-8 character of `text`.
void dropLastCharacter(std::string& text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((byte & 0xC0) != 0x80) break;
  }
}

// The longest prefix of `text` whose key may be exact: its characters up to the first without
// a confirmed code, and no more of them than a key holds whole.
std::string_view exactCandidate(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t characters = 0; end < text.size() && characters < kMaxExactTextKeyCharacters;
       ++characters) {
    const auto lead = static_cast<unsigned char>(text[end]);
    if (lead < 0x80) {
      if (!generalCharCodeConfirmed(lead)) break;
      ++end;
      continue;
    }
    std::size_t length = 1;
    while (end + length < text.size() &&
           (static_cast<unsigned char>(text[end + length]) & 0xC0) == 0x80) {
      ++length;
    }
    if (!encodeGeneralTextKey(text.substr(end, length), true).exact) break;
    end += length;
  }
  return text.substr(0, end);
}

// Characters of UTF-8 text, a malformed sequence counting as one.
std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// True when `runs` stand in `key` one after the other, from byte `from` on.
bool holdsInOrder(std::string_view key, std::size_t from, const std::vector<std::string>& runs) {
  for (const std::string& run : runs) {
    const std::size_t at = key.find(run, from);
    if (at == std::string_view::npos) return false;
    from = at + run.size();
  }
  return true;
}

}  // namespace

// --- Row ---

const Column& Row::column(std::size_t position) const {
  if (position >= definition_->columns.size()) {
    throw std::out_of_range("column " + std::to_string(position) + " of table " +
                            definition_->name);
  }
  return definition_->columns[position];
}

bool Row::isNull(std::size_t column) const {
  return decoder_.isNull(this->column(column));
}

Value Row::value(std::size_t column) const {
  return decoder_.value(this->column(column), *counter_);
}

bool Row::appendText(std::size_t column, std::string& out) const {
  const Column& found = this->column(column);
  if (!found.isText()) {
    throw std::invalid_argument("column " + found.name + " of table " + definition_->name +
                                " holds no text");
  }
  return decoder_.appendText(found, *counter_, out);
}

std::optional<std::span<const std::uint8_t>> Row::storedText(std::size_t column) const {
  const Column& found = this->column(column);
  if (!found.isText()) {
    throw std::invalid_argument("column " + found.name + " of table " + definition_->name +
                                " holds no text");
  }
  const std::optional<detail::Region> bytes = decoder_.rawBytes(found);
  if (!bytes) return std::nullopt;
  // A part of the row's own bytes, which it holds in memory.
  return std::span<const std::uint8_t>(bytes->data(), bytes->size());
}

std::vector<Value> Row::values() const {
  std::vector<Value> all;
  all.reserve(definition_->columns.size());
  for (const Column& column : definition_->columns)
    all.push_back(decoder_.value(column, *counter_));
  return all;
}

// --- TableCursor ---

TableCursor::TableCursor(const Table& table)
    : file_(table.file_),
      definition_(table.definition_),
      counter_(std::make_unique<detail::PageCounter>()) {
  seekToFirst();
}

void TableCursor::seekToFirst() {
  current_.reset();
  region_.reset();
  pages_.emplace(*file_, definition_->ownedPages, definition_->page, *counter_);
  const std::optional<std::uint32_t> first = pages_->next(0, *counter_);
  if (first) enterPage(*first);
  advance();
}

void TableCursor::next() {
  if (!current_) throw std::logic_error("TableCursor::next() past the last row");
  ++rowIndex_;
  advance();
}

void TableCursor::enterPage(std::uint32_t page) {
  const detail::File& file = *file_;
  page_ = page;
  rowIndex_ = 0;
  rowsOnPage_ = 0;
  region_ = file.pages().page(page, *counter_, definition_->page);
  // The usage map may list pages the table no longer uses for rows; they hold none of its.
  if (region_->u8(0) == static_cast<std::uint8_t>(PageType::kData) &&
      region_->u32(file.format().dataTableDefinitionOffset) == definition_->page) {
    rowsOnPage_ = detail::rowCount(file, *region_);
  }
}

void TableCursor::advance() {
  current_.reset();
  const detail::File& file = *file_;
  while (region_) {
    for (; rowIndex_ < rowsOnPage_; ++rowIndex_) {
      if (auto bytes = detail::readRow(file, *region_, rowIndex_, *counter_)) {
        current_.emplace(Row(file, *definition_, *bytes,
                             RowId{page_, static_cast<std::uint8_t>(rowIndex_)}, *counter_));
        return;
      }
    }
    region_.reset();
    if (page_ + 1 >= file.pages().pageCount()) return;
    const std::optional<std::uint32_t> page = pages_->next(page_ + 1, *counter_);
    if (page) enterPage(*page);
  }
}

// --- IndexCursor ---

IndexCursor::IndexCursor(const Table& table, std::size_t index)
    : file_(table.file_),
      definition_(table.definition_),
      index_(index),
      counter_(std::make_unique<detail::PageCounter>()) {}

void IndexCursor::seekToFirst() {
  descend(nullptr);
}

void IndexCursor::seek(std::string_view key) {
  descend(&key);
}

void IndexCursor::descend(const std::string_view* target) {
  // A seek past the entry in hand goes on with the walk (the code titles walk so).
  const bool forward = valid_ && target != nullptr && *target > key();
  valid_ = false;
  row_.reset();
  leavesWalked_ = 0;
  lastKnown_ = false;
  stepsTaken_ = 0;
  lastRowStep_ = UINT64_MAX;
  rowsExpectedTo_ = 0;
  runStoppedAt_ = 0;
  const std::uint32_t oldParent = leafTracked_ ? nodes_.back().number() : 0;
  leafTracked_ = false;
  const TableDefinition& table = *definition_;
  std::uint32_t number = index().rootPage;
  std::optional<std::uint32_t> referrer = table.page;
  std::size_t parentDepth = 0;
  std::size_t parentChild = 0;
  std::size_t grandparentChild = 0;
  std::size_t greatChild = 0;  // the grandparent's place in its own parent
  for (std::size_t depth = 0;; ++depth) {
    if (depth == kMaxIndexDepth) {
      file_->pages().fail(number, "index " + index().name + " is deeper than " +
                                      std::to_string(kMaxIndexDepth) + " levels: its pages loop");
    }
    // The nodes of the last descent stay in hand, and so does the current leaf: a seek near
    // the cursor reads no page, or only the leaf it lands in.
    const bool known = depth < nodes_.size() && nodes_[depth].number() == number;
    if (!known) {
      if (leafInHand_ && page_.number() == number) break;
      leafInHand_ = false;
      page_.load(*file_, number, table.page, referrer, *counter_);
      if (page_.isLeaf()) {
        leafInHand_ = true;
        break;
      }
      nodes_.resize(depth + 1);
      std::swap(page_, nodes_[depth]);
    }
    const detail::IndexPage& node = nodes_[depth];
    // A node entry repeats the last entry of its child, so the first entry at or past the
    // target names the child holding the first such leaf entry. Past the last entry lies the
    // tail page, when the node has one.
    const std::size_t at = target != nullptr ? node.lowerBound(*target) : 0;
    std::uint32_t child = 0;
    greatChild = grandparentChild;
    grandparentChild = parentChild;
    if (at < node.size()) {
      child = node.child(at);
      parentChild = at;
    } else if (node.tailPage() != 0) {
      child = node.tailPage();
      parentChild = node.size();
    } else if (node.size() > 0) {
      child = node.child(node.size() - 1);
      parentChild = node.size() - 1;
    } else {
      return;  // an empty index
    }
    // On a share a run of the target's key that goes on past this child comes with it: a node's
    // entry repeats its child's last key, so each next child whose entry has the key lies wholly
    // in the run, and the first one past them ends it. Each read that waits for the one before
    // is a round trip, and the walk would read them one after another.
    if (target != nullptr && at < node.size() && node.key(at) == *target &&
        file_->pages().readsLaterAtOnce()) {
      constexpr std::size_t kRunChildren = 64;
      std::vector<std::uint32_t> run{child};
      const std::size_t end = std::min(node.runChildrenEnd(at + 1, *target), at + kRunChildren);
      for (std::size_t next = at + 1; next < end; ++next) {
        if (const std::uint32_t page = node.childOrTail(next); page != 0) run.push_back(page);
      }
      file_->pages().expect(run, *counter_);
    }
    parentDepth = depth;
    referrer = number;
    number = child;
  }
  if (!nodes_.empty() && parentDepth + 1 == nodes_.size()) {
    // A seek onward goes on with the walk and its read ahead.
    const bool sameParent = nodes_.back().number() == oldParent && parentChild >= leafChild_;
    if (!sameParent) leavesExpectedTo_ = 0;
    if (forward) {
      walkLength_ += sameParent ? parentChild - leafChild_ : 1;
    } else {
      walkLength_ = 0;
      // On a share a walk from the first entry (the code titles) goes on through the index:
      // its first leaves come in one batch, not one, then two, then four.
      firstWindow_ = target == nullptr && file_->pages().readsLaterAtOnce() ? kFirstWindow : 0;
    }
    leafTracked_ = true;
    leafChild_ = parentChild;
    nextParent_ = 0;
    // The nodes after the parent, where a long walk goes next.
    const std::size_t parentsAhead = file_->pages().readsLaterAtOnce() ? 64 : 16;
    std::vector<std::uint32_t> parents;
    if (parentDepth > 0) {
      const detail::IndexPage& grandparent = nodes_[parentDepth - 1];
      for (std::size_t after = grandparentChild + 1;
           after <= grandparent.size() && parents.size() < parentsAhead; ++after) {
        const std::uint32_t node = grandparent.childOrTail(after);
        if (node != 0) parents.push_back(node);
      }
      if (!parents.empty()) nextParent_ = parents.front();
    }
    // On a share the nodes ahead go on under the grandparent's next sibling, which is read
    // ahead with them when it is not in yet.
    uncleAhead_ = 0;
    if (file_->pages().readsLaterAtOnce() && parentDepth > 1 && parents.size() < parentsAhead) {
      const detail::IndexPage& great = nodes_[parentDepth - 2];
      const std::uint32_t uncle = great.childOrTail(greatChild + 1);
      if (uncle != 0 && !file_->pages().inMemory(uncle)) {
        uncleAhead_ = uncle;
      } else if (uncle != 0) {
        try {
          detail::PageCounter peeks;
          detail::IndexPage node;
          node.load(*file_, uncle, table.page, great.number(), peeks);
          for (std::size_t child = 0; child <= node.size() && parents.size() < parentsAhead;
               ++child) {
            const std::uint32_t page = node.childOrTail(child);
            if (page != 0) parents.push_back(page);
          }
        } catch (const JetError&) {
          // Only a guess at what comes next: the walk itself meets any fault there.
        }
        const std::array<std::uint32_t, 1> looked = {uncle};
        file_->pages().keepAhead(looked);
      }
    }
    parentsAhead_ = parents;
    // On a share the nodes ahead come with the leaves (expectLeavesUnder). Not for the first
    // seek onward: one far from the entry in hand (an export after the first entry) is no walk.
    if (forward && walkLength_ > 1 && !parents.empty() && file_->pages().fromDevice() &&
        !file_->pages().readsLaterAtOnce()) {
      file_->pages().expect({}, *counter_, parents);
    }
    if (forward || firstWindow_ > 0) expectLeaves(leafChild_ + 1);
  }
  position_ = target != nullptr ? page_.lowerBound(*target) : 0;
  settle(target);
}

void IndexCursor::settle(const std::string_view* target) {
  while (position_ >= page_.size()) {
    const std::uint32_t next = page_.nextPage();
    if (next == 0) {
      valid_ = false;
      return;
    }
    // A walk reads each leaf once; more leaves than the file has pages means the chain loops.
    if (++leavesWalked_ > file_->pages().pageCount()) {
      file_->pages().fail(page_.number(), "the leaf pages of index " + index().name + " loop");
    }
    if (leafTracked_) {
      const detail::IndexPage& parent = nodes_.back();
      const std::size_t child = leafChild_ + 1;
      const std::uint32_t expected = parent.childOrTail(child);
      leafTracked_ = expected == next;
      leafChild_ = child;
      ++walkLength_;
    }
    expectLeaves(leafChild_);
    // Each leaf's last entry comes after its first (checked as it is loaded), and each leaf must
    // start after the end of the one before: entries only go up along the chain, the row
    // pointers of one key included, so a link back to any leaf already passed is caught on the
    // leaf that names it, and a walk that seeks onwards (past a key, as the code titles do)
    // cannot come round again. Only a chain of empty leaves is left for the count above.
    const std::uint32_t from = page_.number();
    if (page_.size() > 0) {
      lastKey_.clear();
      page_.appendKey(page_.size() - 1, lastKey_);
      lastRow_ = page_.rowId(page_.size() - 1);
      lastKnown_ = true;
    }
    loadLeaf(next, from);
    if (lastKnown_ && page_.size() > 0 && page_.entryBefore(0, lastKey_, lastRow_)) {
      file_->pages().fail(from, "the leaf pages of index " + index().name +
                                    " loop or are out of order: the next leaf, page " +
                                    std::to_string(next) + ", starts at or before this one's end");
    }
    // Off a share the rows expected are counted by the entries of the leaf in hand.
    if (!file_->pages().readsLaterAtOnce()) rowsExpectedTo_ = 0;
    position_ = target != nullptr ? page_.lowerBound(*target) : 0;
  }
  valid_ = true;
}

// The leaves that follow in a walk from child `first` of the parent on: a few at first, up to
// kLeavesAhead as the walk goes on, so that a short walk reads little more than it needs.
void IndexCursor::expectLeaves(std::size_t first) {
  // On a file server a batch costs one round trip, whatever its size.
  const std::size_t leavesAhead = file_->pages().readsLaterAtOnce() ? 512 : 64;
  if (!leafTracked_) return;
  const detail::IndexPage& parent = nodes_.back();
  const std::size_t children = parent.childCount();
  const std::size_t window = std::min(leavesAhead, std::max(2 * walkLength_, firstWindow_));
  if (leavesExpectedTo_ > leafChild_ + window / 2) return;
  const std::size_t from = std::max(leavesExpectedTo_, first);
  const std::size_t to = std::min(children, leafChild_ + window);
  if (from >= to) return;
  const auto leaves = [&](std::size_t begin, std::size_t end) {
    std::vector<std::uint32_t> pages;
    for (std::size_t child = begin; child < end; ++child)
      pages.push_back(parent.childOrTail(child));
    return pages;
  };
  const std::vector<std::uint32_t> now = leaves(from, to);
  leavesExpectedTo_ = to;
  if (!file_->pages().fromDevice()) {
    file_->pages().expect(now, *counter_);
    return;
  }
  // From a device, the window after this one is on its way while this one is walked; near the
  // parent's end, the first leaves under the next node.
  const std::size_t after = std::min(children, to + window);
  std::vector<std::uint32_t> later = leaves(to, after);
  // A long walk goes on under the next node; where what comes later is read with what comes
  // now, so does any walk near the end of its node, at the cost of a few leaves.
  if (after == children && file_->pages().readsLaterAtOnce() && !parentsAhead_.empty()) {
    expectLeavesUnder(later);
  } else if (after == children && nextParent_ != 0 && walkLength_ >= leavesAhead) {
    try {
      detail::IndexPage next;
      next.load(*file_, nextParent_, definition_->page, parent.number(), *counter_);
      for (std::size_t child = 0; child < next.size() && later.size() < 2 * window; ++child)
        later.push_back(next.child(child));
    } catch (const JetError&) {
      // Only a guess at what comes next: the walk itself meets any fault there.
    }
    nextParent_ = 0;
  }
  // A walk through the index comes to the nodes ahead: with its first leaves, they need not be
  // read on their own when it gets there.
  if (firstWindow_ > 0 && from <= first && file_->pages().readsLaterAtOnce()) {
    for (const std::uint32_t node : parentsAhead_)
      later.push_back(node);
    if (uncleAhead_ != 0) later.push_back(uncleAhead_);
  }
  // Read with these, the later ones need not be expected again.
  if (file_->pages().readsLaterAtOnce()) leavesExpectedTo_ = after;
  file_->pages().expect(now, *counter_, later);
}

// On a share: the leaves under the nodes after the parent that are in memory go to `later`,
// which is read at once; the walk is at the end of its parent. Once one batch brought them, the
// next comes when the walk is halfway through them: each batch is a round trip, whatever its size.
void IndexCursor::expectLeavesUnder(std::vector<std::uint32_t>& later) {
  const detail::PageStore& pages = file_->pages();
  const std::size_t most = pages.aheadPages() / 2;
  std::vector<std::uint32_t> looked;
  // Pages looked at in memory are not the walk's reads.
  detail::PageCounter peeks;
  bool covered = false;
  try {
    detail::IndexPage node;
    // The node whose leaves lie halfway through a batch, by the leaves under the parent.
    const detail::IndexPage& parent = nodes_.back();
    const std::size_t perNode = std::max<std::size_t>(1, parent.size() + 1);
    const std::size_t half =
        std::min(parentsAhead_.size() - 1, std::max<std::size_t>(1, most / perNode / 2));
    if (pages.inMemory(parentsAhead_[half])) {
      looked.push_back(parentsAhead_[half]);
      node.load(*file_, parentsAhead_[half], definition_->page, nodes_.back().number(), peeks);
      covered = node.size() > 0 && pages.inMemory(node.child(0));
    }
    for (std::size_t k = 0; !covered && k < parentsAhead_.size() && later.size() < most; ++k) {
      if (k > 0 && !pages.inMemory(parentsAhead_[k])) break;
      looked.push_back(parentsAhead_[k]);
      node.load(*file_, parentsAhead_[k], definition_->page, nodes_.back().number(), peeks);
      if (node.isLeaf()) break;
      for (std::size_t child = 0; child <= node.size() && later.size() < most; ++child) {
        const std::uint32_t page = node.childOrTail(child);
        if (page != 0) later.push_back(page);
      }
    }
  } catch (const JetError&) {
    // Only a guess at what comes next: the walk itself meets any fault there.
  }
  // The nodes ahead not yet in come with these leaves, for the batch after; first, as a batch
  // holds so many pages.
  std::vector<std::uint32_t> nodes;
  for (const std::uint32_t node : parentsAhead_) {
    if (!covered && !pages.inMemory(node)) nodes.push_back(node);
  }
  if (!covered && uncleAhead_ != 0 && !pages.inMemory(uncleAhead_)) nodes.push_back(uncleAhead_);
  uncleAhead_ = 0;
  later.insert(later.begin(), nodes.begin(), nodes.end());
  pages.keepAhead(looked);
  parentsAhead_.clear();
  nextParent_ = 0;
}

// Called as the row of the current entry is read: when the row of the entry before was read
// too, the walk reads the rows of the key's run, whose data pages the leaf names.
void IndexCursor::expectRows() const {
  const bool walking = lastRowStep_ != UINT64_MAX && stepsTaken_ == lastRowStep_ + 1;
  const bool first = lastRowStep_ == UINT64_MAX && stepsTaken_ == 0;
  lastRowStep_ = stepsTaken_;
  // On a share the first row after a seek brings those of the run with it: a walk mostly follows,
  // and a batch costs one round trip, whatever its size.
  if (first && file_->pages().readsLaterAtOnce()) {
    expectRunAhead();
    return;
  }
  if (!walking) return;
  if (file_->pages().readsLaterAtOnce()) {
    expectRunAhead();
    return;
  }
  constexpr std::size_t kRowsAhead = detail::PageStore::kAheadPages / 2;
  if (rowsExpectedTo_ > position_ + kRowsAhead / 2) return;
  const std::size_t from = std::max(rowsExpectedTo_, position_);
  const std::size_t end = page_.runEnd(position_, position_ + kRowsAhead);
  if (from >= end) return;
  std::vector<std::uint32_t> pages;
  pages.reserve(end - from + 1);
  for (std::size_t i = from; i < end; ++i)
    pages.push_back(page_.rowId(i).page);
  // The run may go on onto the next leaf.
  if (end == page_.size() && page_.nextPage() != 0) pages.push_back(page_.nextPage());
  // From a device, the rows after these are on their way while these are read.
  std::vector<std::uint32_t> later;
  if (file_->pages().fromDevice()) {
    const std::size_t laterEnd = page_.runEnd(position_, end + kRowsAhead);
    for (std::size_t i = end; i < laterEnd; ++i)
      later.push_back(page_.rowId(i).page);
  }
  rowsExpectedTo_ = end;
  file_->pages().expect(pages, *counter_, later);
}

// On a file server each batch is a round trip, whatever its size: the rows of the run ahead
// come in few large batches, across the leaves of the run already in memory, with the next
// leaves of the run, as their parent tells them: a node's entry repeats its child's last key,
// so every child whose entry has the run's key lies wholly in the run.
void IndexCursor::expectRunAhead() const {
  constexpr std::size_t kLeavesAhead = 16;
  const detail::PageStore& pages = file_->pages();
  const std::size_t most = pages.aheadPages() / 2;
  // The steps of the walk whose rows were expected go up to rowsExpectedTo_ here; more can be
  // known once the leaf the last batch stopped at is in.
  const std::size_t ahead = rowsExpectedTo_ > stepsTaken_ ? rowsExpectedTo_ - stepsTaken_ : 0;
  if (ahead > most / 2) return;
  if (ahead > 0 && runStoppedAt_ != 0 && !pages.inMemory(runStoppedAt_)) return;
  const std::string key(page_.key(position_));
  std::vector<std::uint32_t> wanted;
  std::size_t seen = 0;  // entries of the run from the current one
  bool ends = false;     // the run's end was seen
  const auto take = [&](const detail::IndexPage& leaf, std::size_t from) {
    const std::size_t end = leaf.runEnd(from, from + (ahead + most - seen));
    for (std::size_t i = from; i < end; ++i, ++seen) {
      if (seen >= ahead) wanted.push_back(leaf.rowId(i).page);
    }
    ends = end < leaf.size() && leaf.key(end) != key;
    return end == leaf.size();
  };
  std::uint32_t next = take(page_, position_) ? page_.nextPage() : 0;
  std::vector<std::uint32_t> looked;
  // Pages looked at in memory are not the walk's reads.
  detail::PageCounter peeks;
  try {
    detail::IndexPage leaf;
    while (next != 0 && seen < ahead + most && pages.inMemory(next)) {
      looked.push_back(next);
      leaf.load(*file_, next, definition_->page, page_.number(), peeks);
      if (!leaf.isLeaf() || leaf.size() == 0 || leaf.key(0) != key) {
        ends = true;
        break;
      }
      next = take(leaf, 0) ? leaf.nextPage() : 0;
    }
  } catch (const JetError&) {
    // Only a guess at what comes next: the walk itself meets any fault there.
    ends = true;
  }
  // Looked at, not yet walked: they wait with the pages read ahead, not among those used.
  pages.keepAhead(looked);
  if (ends) next = 0;
  runStoppedAt_ = next != 0 && !pages.inMemory(next) ? next : 0;
  if (runStoppedAt_ != 0) {
    // The leaves from there, as the parent names them, up to the first that ends the run.
    bool found = false;
    if (leafTracked_) {
      const detail::IndexPage& parent = nodes_.back();
      std::size_t from = leafChild_ + 1;
      while (from < parent.childCount() && parent.childOrTail(from) != next)
        ++from;
      found = from < parent.childCount();
      const std::size_t end = found ? parent.runChildrenEnd(from, key) : from;
      std::size_t leaves = 0;
      for (std::size_t child = from; child < end && leaves < kLeavesAhead; ++child) {
        if (const std::uint32_t page = parent.childOrTail(child); !pages.inMemory(page)) {
          wanted.push_back(page);
          ++leaves;
        }
      }
    }
    if (!found) wanted.push_back(next);
  }
  rowsExpectedTo_ = stepsTaken_ + seen;
  pages.expect(wanted, *counter_);
}

void IndexCursor::loadLeaf(std::uint32_t number, std::uint32_t referrer) {
  leafInHand_ = false;
  page_.load(*file_, number, definition_->page, referrer, *counter_);
  if (!page_.isLeaf()) {
    file_->pages().fail(number, "should be a leaf page of index " + index().name +
                                    " (named by page " + std::to_string(referrer) + ")");
  }
  leafInHand_ = true;
}

void IndexCursor::next() {
  if (!valid_) throw std::logic_error("IndexCursor::next() past the last entry");
  row_.reset();
  ++position_;
  ++stepsTaken_;
  if (position_ < page_.size()) page_.checkStep(position_ - 1);
  settle(nullptr);
}

std::size_t IndexCursor::skipRepeats() {
  if (!valid_) throw std::logic_error("IndexCursor::skipRepeats() past the last entry");
  row_.reset();
  const std::size_t from = position_;
  position_ = page_.runEnd(position_);
  const std::size_t passed = position_ - from;
  stepsTaken_ += passed;
  settle(nullptr);
  return passed;
}

const Row& IndexCursor::row() const {
  if (!valid_) throw std::logic_error("IndexCursor::row() past the last entry");
  if (!row_) {
    expectRows();
    const detail::Region bytes = rowAtId(*file_, *definition_, rowId(), page_.number(), *counter_);
    row_.emplace(Row(*file_, *definition_, bytes, rowId(), *counter_));
  }
  return *row_;
}

bool IndexCursor::seekByValue(std::size_t column, std::string_view text, std::string_view bound,
                              const std::vector<std::string>& after, std::size_t from) {
  while (valid()) {
    const std::string_view entry = key();
    if (!entry.starts_with(bound)) break;
    // The entries of one title mostly share its key: those that cannot hold the text are
    // passed by together.
    if (!holdsInOrder(entry, from, after)) {
      skipRepeats();
      continue;
    }
    const Value value = row().value(column);
    const auto* found = std::get_if<std::string>(&value);
    if (found == nullptr || *found != text) {
      next();
      continue;
    }
    // That entry holds the engine's own key for the text: over one column, seek it, so as to
    // land on the first of the values the index does not tell apart.
    if (index().columns.size() == 1) seek(std::string(entry));
    return true;
  }
  return false;
}

SeekPrecision IndexCursor::seekText(std::string_view text) {
  const Index& ix = index();
  if (ix.columns.empty() || !definition_->columns[ix.columns[0].column].isText()) {
    throw JetError(file_->pages().fileName(), definition_->page,
                   "index " + ix.name + " is not over a text column");
  }
  const std::size_t column = ix.columns[0].column;
  const bool ascending = ix.columns[0].ascending;
  // The General sort order is the only one the key encoder knows.
  const bool general = definition_->columns[column].sortOrder == 0x0409;
  // No character takes more than four bytes: longer text has more characters than a key holds.
  if (general && text.size() <= 4 * kMaxExactTextKeyCharacters) {
    const TextKey encoded = encodeGeneralTextKey(text, ascending);
    if (encoded.exact) {
      seek(encoded.bytes);
      return SeekPrecision::kExact;
    }
  }
  // The engine stores no text longer than its column holds, one byte a character, and no
  // character of a single-byte code page takes more than three bytes of UTF-8. Nor does the
  // decoder make text the code page cannot hold. Such text is in no row.
  const Column& field = definition_->columns[column];
  const bool tooLong =
      field.type == ColumnType::kText && field.length > 0 &&
      (text.size() > std::size_t{3} * field.length || characterCount(text) > field.length);
  if (tooLong || !file_->text().canEncode(text)) {
    row_.reset();
    valid_ = false;
    return SeekPrecision::kUncertain;
  }
  // Every row that holds the text has one key, the engine's own for it; when that is the key
  // the encoder makes with the codes it has (those the writer gives), the rows are found in
  // the run of that key alone.
  if (general && text.size() <= 4 * kMaxExactTextKeyCharacters &&
      characterCount(text) <= kMaxExactTextKeyCharacters && platform::utf8ToWindows1252(text)) {
    const std::string whole = encodeGeneralTextKey(text, ascending).bytes;
    seek(whole);
    if (seekByValue(column, text, whole, {}, whole.size())) return SeekPrecision::kByValue;
  }
  // Every entry before the longest exactly encoded prefix sorts before the text itself; from
  // there, the first entry holding the text is where the engine's own seek would land. Only
  // the characters before the first without a confirmed code can be in it, and no more than a
  // key holds whole; dropping further characters is for text the encoder turns down otherwise.
  std::string prefix(exactCandidate(text));
  TextKey start = encodeGeneralTextKey(prefix, ascending);
  while (!prefix.empty() && !start.exact) {
    dropLastCharacter(prefix);
    start = encodeGeneralTextKey(prefix, ascending);
  }
  // The keys of the prefix and of the prefix and one more letter have the prefix's weights in
  // common and no more: an entry holding the text starts with them, so the walk ends where
  // the entries no longer do. Past them, the key holds the weights of the characters after,
  // wherever the ones without a known code put them: an entry whose key lacks them is passed by
  // without reading its row.
  std::string bound;
  std::vector<std::string> after;
  if (!general) {
    seekToFirst();
  } else if (prefix.empty()) {
    // Past the nulls, which hold no text.
    bound = start.bytes.substr(0, 1);
    seek(bound);
  } else {
    seek(start.bytes);
    const std::string longer = encodeGeneralTextKey(prefix + "A", ascending).bytes;
    bound.assign(start.bytes, 0,
                 static_cast<std::size_t>(std::mismatch(start.bytes.begin(), start.bytes.end(),
                                                        longer.begin(), longer.end())
                                              .first -
                                          start.bytes.begin()));
  }
  if (general) {
    const std::string_view rest = std::string_view(text).substr(prefix.size());
    after = encodeGeneralWeightRuns(rest, kMaxExactTextKeyCharacters - characterCount(prefix),
                                    ascending);
  }
  if (seekByValue(column, text, bound, after, bound.size())) return SeekPrecision::kByValue;
  row_.reset();
  valid_ = false;
  return SeekPrecision::kUncertain;
}

void IndexCursor::seekLong(std::int32_t value) {
  const Index& ix = index();
  if (ix.columns.empty() || definition_->columns[ix.columns[0].column].type != ColumnType::kLong) {
    throw JetError(file_->pages().fileName(), definition_->page,
                   "index " + ix.name + " is not over a long integer column");
  }
  seek(encodeLongKey(value, ix.columns[0].ascending));
}

// --- Table ---

Table::Table(std::shared_ptr<const detail::File> file, std::shared_ptr<const TableDefinition> def)
    : file_(std::move(file)),
      definition_(std::move(def)),
      counter_(std::make_shared<detail::PageCounter>()) {}

TableCursor Table::scan() const {
  return TableCursor(*this);
}

IndexCursor Table::index(std::string_view name) const {
  const auto position = definition_->findIndex(name);
  if (!position) {
    throw JetError(file_->pages().fileName(), definition_->page,
                   "table " + definition_->name + " has no index " + std::string(name));
  }
  return {*this, *position};
}

IndexCursor Table::indexAt(std::size_t position) const {
  if (position >= definition_->indexes.size()) {
    throw std::out_of_range("index " + std::to_string(position) + " of table " + definition_->name);
  }
  return {*this, position};
}

Row Table::row(RowId id, std::optional<std::uint32_t> namedBy) const {
  const detail::Region bytes = rowAtId(*file_, *definition_, id, namedBy, *counter_);
  return {*file_, *definition_, bytes, id, *counter_};
}

void Table::expectRows(std::span<const RowId> ids) const {
  std::vector<std::uint32_t> pages;
  pages.reserve(ids.size());
  for (const RowId id : ids)
    pages.push_back(id.page);
  file_->pages().expect(pages, *counter_);
}

// --- Database ---

Database::Database(std::string name, Opener opener)
    : file_(std::make_shared<const detail::File>(name, opener())),
      name_(std::move(name)),
      opener_(std::move(opener)) {}

Database Database::open(const std::string& path) {
  return {path, [path] { return openFileSource(path); }};
}

Database Database::fromBytes(std::string name, std::vector<std::uint8_t> bytes) {
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return {std::move(name), [shared] { return std::make_unique<MemorySource>(shared); }};
}

Database Database::fromSource(std::string name, std::unique_ptr<FileSource> source) {
  std::shared_ptr<const FileSource> shared = std::move(source);
  return {std::move(name), [shared] { return std::make_unique<SharedSource>(shared); }};
}

Database Database::reopen() const {
  return {name_, opener_};
}

namespace {

// A fingerprint of every 128 KiB of the source, in order: what two contents of a file share
// only when they are the same.
std::string contentOf(const FileSource& source) {
  constexpr std::size_t kChunk = std::size_t{128} * 1024;
  std::vector<std::uint8_t> chunk(kChunk);
  std::string content;
  for (std::uint64_t offset = 0;; offset += kChunk) {
    const std::size_t got = source.read(offset, chunk);
    // FNV-1a, eight bytes a step.
    std::uint64_t hash = 0xCBF29CE484222325ULL ^ got;
    std::size_t at = 0;
    for (; at + 8 <= got; at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, chunk.data() + at, 8);
      hash = (hash ^ word) * 0x100000001B3ULL;
    }
    for (; at < got; ++at)
      hash = (hash ^ chunk[at]) * 0x100000001B3ULL;
    content.append(reinterpret_cast<const char*>(&hash), sizeof hash);
    if (got < kChunk) return content;
  }
}

}  // namespace

std::string Database::contentNow() const {
  try {
    return contentOf(*opener_());
  } catch (const std::exception&) {
    return {};
  }
}

std::string Database::contentAt(const std::string& path) {
  try {
    return contentOf(*openFileSource(path));
  } catch (const std::exception&) {
    return {};
  }
}

bool Database::unchangedSinceRead() const {
  return file_->pages().unchangedSinceRead();
}

std::size_t Database::pagesWatched() const {
  return file_->pages().pagesWatched();
}

const std::string& Database::fileName() const {
  return file_->pages().fileName();
}
const Format& Database::format() const {
  return file_->format();
}
int Database::codePage() const {
  return file_->codePage();
}
std::uint16_t Database::sortOrder() const {
  return file_->sortOrder();
}
std::uint32_t Database::pageCount() const {
  return file_->pages().pageCount();
}
std::uint64_t Database::pagesTouched() const {
  return file_->pages().pagesTouched();
}
std::uint64_t Database::pagesRead() const {
  return file_->pages().pagesRead();
}
std::size_t Database::pagesInMemory() const {
  return file_->pages().pagesInMemory();
}

std::vector<std::string> Database::tableNames(bool withSystem) const {
  std::vector<std::string> names;
  for (const detail::CatalogueTable& table : file_->tables()) {
    if (withSystem || !table.system) names.push_back(table.name);
  }
  return names;
}

std::optional<Table> Database::findTable(std::string_view name) const {
  const detail::CatalogueTable* entry = file_->findTable(name);
  if (entry == nullptr) return std::nullopt;
  return Table(file_, file_->definition(entry->page, entry->name));
}

Table Database::table(std::string_view name) const {
  auto found = findTable(name);
  if (!found) throw JetError(fileName(), std::nullopt, "no table named " + std::string(name));
  return std::move(*found);
}

}  // namespace orbelind::jet
