#pragma once

// Internal to the writer: an index tree built bottom-up from entries given in index order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/format.h"
#include "jet/writer/writer_file.h"
#include "jet/writer/writer_table.h"

namespace orbelind::jet::detail {

// Leaf pages are filled as full as they go, on consecutive pages, linked from first to last.
// Above them each level of node pages repeats, for every child page, the child's last entry
// followed by the child's page number; the last child of a node page is its tail instead, as
// the engine lays out its trees. Node pages are linked to their neighbours under the same
// parent. Every page leaves out, after its first entry, the key prefix that its first and last
// entries share (at most 255 bytes).
class IndexTreeBuilder {
 public:
  IndexTreeBuilder(const Format& format, PageFile& file, PageAllocator& allocator,
                   std::uint32_t tableDefinitionPage);

  // Adds the next entry: its key (flag bytes included) and the row it stands for. Entries come
  // in key order, equal keys in row order (page, then row); anything else is a logic_error.
  void add(std::string_view key, std::uint32_t page, std::uint8_t row);

  // Writes the remaining pages. An index without entries is one empty leaf page.
  IndexPages finish();

 private:
  struct Child {
    std::string entry;  // key and row pointer
    std::uint32_t page;
  };

  // A node page over children [first, last]: all but the last as entries, the last as its
  // tail (a page with one child lists it as its only entry).
  struct Group {
    std::size_t first;
    std::size_t last;
  };
  struct Level {
    std::vector<Child> children;
    std::vector<Group> groups;
    std::uint32_t firstPage = 0;
  };

  void writeLeaf(std::uint32_t next);
  [[nodiscard]] std::vector<Group> group(const std::vector<Child>& children) const;
  void writeLevel(const Level& level, std::uint8_t height, const std::vector<Group>& parents);
  [[nodiscard]] std::string page(PageType type, std::uint8_t height, std::uint32_t prev,
                                 std::uint32_t next, std::uint32_t tail,
                                 const std::vector<std::string_view>& entries,
                                 std::size_t prefix) const;

  const Format& format_;
  PageFile& file_;
  PageAllocator& allocator_;
  std::uint32_t tableDefinitionPage_;

  // The leaf being filled: its entries back to back, where each ends, the prefix they share.
  std::string leafEntries_;
  std::vector<std::size_t> leafEnds_;
  std::size_t leafPrefix_ = 0;
  std::uint32_t leafPage_ = 0;

  std::string lastEntry_;  // to check the order
  std::vector<Child> leaves_;
  PageList pages_;
};

}  // namespace orbelind::jet::detail
