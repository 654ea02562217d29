#pragma once

// Orbelind's read-only Jet 3 (Access 97) engine.
//
//   jet::Database db = jet::Database::open("quilvane.dat");  // JetError when it cannot
//   db.tableNames();                                   // user tables, in catalogue order
//   jet::Table table = db.table("generelien");         // names match without regard to case
//   const jet::TableDefinition& def = table.definition();   // columns, indexes, row count
//   const std::size_t titre = *def.findColumn("titre");
//
//   // Every row, in stored order. row().value(i) decodes column i alone.
//   for (jet::TableCursor rows = table.scan(); rows.valid(); rows.next()) {
//     const jet::Value v = rows.row().value(titre);
//   }
//
//   // An index, in its stored order, from the start or from a seek.
//   jet::IndexCursor cursor = table.index("ititre");
//   cursor.seekText("CODE 12");        // first entry >= "CODE 12"; !valid() when none
//   for (; cursor.valid(); cursor.next()) {
//     cursor.key();                    // the entry's key bytes, without its row pointer
//     cursor.row().value(titre);       // the row the entry stands for
//   }
//
// Everything that reads the file throws JetError (jet_error.h) on bytes the format does not
// allow: it names the file, the page and the problem. Nothing is locked or written. Opening
// reads the database definition page and the catalogue only; a table's definition is read when
// the table is first asked for, its rows when a cursor walks them.
//
// Handles (Database, Table, cursors) share the open file: it stays open while any of them
// lives. A Row borrows from the handle that gave it and is valid while that handle lives and,
// for a cursor's row, until the cursor moves. None of these types is safe to share between
// threads; each handle may be used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jet/file_source.h"
#include "jet/format.h"
#include "jet/index_page.h"
#include "jet/jet_error.h"
#include "jet/row.h"
#include "jet/table_definition.h"
#include "jet/usage_map.h"
#include "jet/value.h"

namespace orbelind::jet {

class Table;

// One row of a table.
class Row {
 public:
  [[nodiscard]] RowId id() const { return id_; }
  [[nodiscard]] const TableDefinition& definition() const { return *definition_; }

  // `column` is a position in definition().columns.
  [[nodiscard]] bool isNull(std::size_t column) const;
  [[nodiscard]] Value value(std::size_t column) const;
  [[nodiscard]] std::vector<Value> values() const;
  // The text of a text or memo column appended to `out`, as value() has it, with no Value or
  // string made on the way: for walks that read a text from many rows. False, and `out` as it
  // was, when null. Throws std::invalid_argument for a column of another type.
  bool appendText(std::size_t column, std::string& out) const;
  // The bytes of a text or memo column as the row stores them (a memo's, the header that names
  // its value): rows that store the same bytes hold the same text, told without decoding it.
  // Nothing when null. The bytes last as long as this row. Throws std::invalid_argument for a
  // column of another type.
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> storedText(std::size_t column) const;

 private:
  friend class Table;
  friend class TableCursor;
  friend class IndexCursor;
  Row(const detail::File& file, const TableDefinition& definition, const detail::Region& bytes,
      RowId id, detail::PageCounter& counter)
      : decoder_(file, definition, bytes), definition_(&definition), id_(id), counter_(&counter) {}
  [[nodiscard]] const Column& column(std::size_t position) const;

  detail::RowDecoder decoder_;
  const TableDefinition* definition_;
  RowId id_;
  detail::PageCounter* counter_;
};

// Every row of a table in stored order: data pages in page order as the table's usage map lists
// them, rows in the order of each page's row offset table. Deleted rows are passed by; a row
// that moved is read where it moved to, in the place of its original slot.
class TableCursor {
 public:
  // Positions on the first row (not valid when the table has none).
  void seekToFirst();
  // True when the cursor is on a row.
  [[nodiscard]] bool valid() const { return current_.has_value(); }
  // Moves to the next row. REQUIRES: valid().
  void next();
  // The current row. REQUIRES: valid().
  [[nodiscard]] const Row& row() const { return *current_; }
  // Pages this cursor has read since it was made.
  [[nodiscard]] std::uint64_t pagesTouched() const { return counter_->pages; }

 private:
  friend class Table;
  explicit TableCursor(const Table& table);
  void enterPage(std::uint32_t page);
  void advance();

  std::shared_ptr<const detail::File> file_;
  std::shared_ptr<const TableDefinition> definition_;
  std::unique_ptr<detail::PageCounter> counter_;
  std::optional<detail::UsageMap> pages_;
  std::optional<detail::Region> region_;  // the page being read
  std::uint32_t page_ = 0;
  unsigned rowIndex_ = 0;
  unsigned rowsOnPage_ = 0;
  std::optional<Row> current_;
};

// How sure a text seek is of its position.
enum class SeekPrecision {
  kExact,     // the key was encoded exactly: the position is the engine's own
  kByValue,   // found by walking to the first entry whose value equals the one sought
  kUncertain  // the key could not be encoded exactly and no entry holds the value: not valid()
};

// The entries of one index in stored order, walking the leaf pages; Seek descends the tree
// from the root, reading one page a level, except the nodes and the leaf it still holds from
// the descent before.
class IndexCursor {
 public:
  // Positions on the first entry (not valid when the index is empty).
  void seekToFirst();
  // Positions on the first entry whose key bytes are at or past `key` in byte order; not
  // valid when there is none (the no-match case). A key of the first columns only seeks
  // by those columns.
  void seek(std::string_view key);
  // seek() with the key of a text value for the index's first column (which must be text),
  // in the General sort order. When that key is not exact, stops on the first entry whose value
  // equals `text`: looked for under the key the encoder gives it, then from the longest prefix
  // that is exact, passing by the entries whose keys lack the characters after; reports which
  // it did.
  SeekPrecision seekText(std::string_view text);
  // seek() with the key of a long integer for the index's first column.
  void seekLong(std::int32_t value);

  [[nodiscard]] bool valid() const { return valid_; }
  // Moves to the next entry. REQUIRES: valid().
  void next();
  // Moves past the entries of the current leaf page that repeat the current key: onto the
  // first entry with another key or, when the page ends first, onto the first entry of the
  // next leaf (which may repeat it still). Returns how many entries it moved over (at least
  // one); compares the keys of a few entries of the run only. REQUIRES: valid().
  std::size_t skipRepeats();
  // The current entry's key bytes, without its row pointer, until the cursor moves.
  // REQUIRES: valid().
  [[nodiscard]] std::string_view key() const { return page_.key(position_); }
  // The row the current entry stands for. REQUIRES: valid().
  [[nodiscard]] RowId rowId() const { return page_.rowId(position_); }
  // The leaf page that holds the current entry. REQUIRES: valid().
  [[nodiscard]] std::uint32_t leafPage() const { return page_.number(); }
  // That row, read from its data page. REQUIRES: valid().
  [[nodiscard]] const Row& row() const;

  [[nodiscard]] const Index& index() const { return definition_->indexes[index_]; }
  // Pages this cursor has read since it was made.
  [[nodiscard]] std::uint64_t pagesTouched() const { return counter_->pages; }

 private:
  friend class Table;
  IndexCursor(const Table& table, std::size_t index);
  void descend(const std::string_view* target);
  void settle(const std::string_view* target);
  void loadLeaf(std::uint32_t number, std::uint32_t referrer);
  void expectLeaves(std::size_t first);
  void expectRows() const;
  // From the entry in hand, walks the entries whose keys start with `bound` and stops on the
  // first whose text in `column` is `text`; those whose keys, from byte `from`, lack `after`
  // in order are passed by unread. False, and the cursor anywhere, when none is found.
  bool seekByValue(std::size_t column, std::string_view text, std::string_view bound,
                   const std::vector<std::string>& after, std::size_t from);
  void expectRunAhead() const;
  void expectLeavesUnder(std::vector<std::uint32_t>& later);

  std::shared_ptr<const detail::File> file_;
  std::shared_ptr<const TableDefinition> definition_;
  std::size_t index_;
  std::unique_ptr<detail::PageCounter> counter_;
  detail::IndexPage page_;  // the current leaf, when leafInHand_
  bool leafInHand_ = false;
  std::vector<detail::IndexPage> nodes_;  // the node pages of the last descent, root first
  std::size_t position_ = 0;
  bool valid_ = false;
  std::uint32_t leavesWalked_ = 0;
  // The last entry of the leaves the walk left, when lastKnown_.
  std::string lastKey_;
  RowId lastRow_;
  bool lastKnown_ = false;
  mutable std::optional<Row> row_;
  // What the cursor tells the file it will read next. A walk of the leaves reads the children
  // of the leaves' parent node in turn: the leaf in hand is child leafChild_ of nodes_.back()
  // (its tail page when that is the node's size()), while leafTracked_; children before
  // leavesExpectedTo_ were already expected.
  static constexpr std::size_t kFirstWindow = 16;  // leaves, for a walk from the first entry
  bool leafTracked_ = false;
  std::size_t leafChild_ = 0;
  std::size_t leavesExpectedTo_ = 0;
  std::size_t walkLength_ = 0;               // leaves walked under that parent
  std::size_t firstWindow_ = 0;              // the least window of leaves read ahead in this walk
  std::uint32_t nextParent_ = 0;             // the node after the parent, when known
  std::vector<std::uint32_t> parentsAhead_;  // the nodes after the parent, when known
  std::uint32_t uncleAhead_ = 0;             // on a share, the grandparent's next sibling
  // A walk that reads the row of each entry in turn reads the rows of the whole run of the key:
  // entries before rowsExpectedTo_ of the leaf in hand were expected (on a share, the steps of
  // the walk before it). stepsTaken_ counts the
  // entries stepped over since the last seek; the last row read was at lastRowStep_.
  std::uint64_t stepsTaken_ = 0;
  mutable std::uint64_t lastRowStep_ = UINT64_MAX;
  mutable std::size_t rowsExpectedTo_ = 0;
  // On a share, the leaf of the run those rows stopped at, not yet in memory.
  mutable std::uint32_t runStoppedAt_ = 0;
};

// A table of an open database.
class Table {
 public:
  [[nodiscard]] const TableDefinition& definition() const { return *definition_; }
  [[nodiscard]] const std::string& name() const { return definition_->name; }

  // A cursor on the first row in stored order.
  [[nodiscard]] TableCursor scan() const;
  // A cursor on index `name` (without regard to case), before any seek: call seekToFirst(),
  // seek() or seekText(). Throws JetError when the table has no such index.
  [[nodiscard]] IndexCursor index(std::string_view name) const;
  [[nodiscard]] IndexCursor indexAt(std::size_t position) const;

  // The row at `id`, as an index entry names it; `namedBy` is the page that named it, for
  // errors. Throws JetError when no live row is there.
  [[nodiscard]] Row row(RowId id, std::optional<std::uint32_t> namedBy = std::nullopt) const;
  // The caller will read the rows at `ids` soon, in this order: their pages are read at once.
  void expectRows(std::span<const RowId> ids) const;
  // Pages read by row().
  [[nodiscard]] std::uint64_t pagesTouched() const { return counter_->pages; }

 private:
  friend class Database;
  friend class TableCursor;
  friend class IndexCursor;
  Table(std::shared_ptr<const detail::File> file, std::shared_ptr<const TableDefinition> def);

  std::shared_ptr<const detail::File> file_;
  std::shared_ptr<const TableDefinition> definition_;
  std::shared_ptr<detail::PageCounter> counter_;
};

// An open database file.
class Database {
 public:
  // Opens the file at `path` read-only. Throws JetError when it cannot be read, is not a
  // Jet database, is a version this engine does not read (Jet 4 and later), is encrypted,
  // or its catalogue is damaged.
  static Database open(const std::string& path);
  // The same over bytes in memory; `name` stands for the file in errors.
  static Database fromBytes(std::string name, std::vector<std::uint8_t> bytes);
  // The same over any source of the file's bytes.
  static Database fromSource(std::string name, std::unique_ptr<FileSource> source);
  // contentNow() of the file at `path`.
  [[nodiscard]] static std::string contentAt(const std::string& path);

  [[nodiscard]] const std::string& fileName() const;
  [[nodiscard]] const Format& format() const;
  // The Windows code page of text (1252 for Western Europe).
  [[nodiscard]] int codePage() const;
  // The database's text sort order (0x0409: General).
  [[nodiscard]] std::uint16_t sortOrder() const;
  [[nodiscard]] std::uint32_t pageCount() const;

  // The user tables, in catalogue order; `withSystem` adds the system tables.
  [[nodiscard]] std::vector<std::string> tableNames(bool withSystem = false) const;
  // The table named `name` (without regard to case), system tables included; nothing when
  // the catalogue has none. Reads its definition.
  [[nodiscard]] std::optional<Table> findTable(std::string_view name) const;
  // The same, but throws JetError when there is no such table.
  [[nodiscard]] Table table(std::string_view name) const;

  // Pages read through this file by every handle since it was opened.
  [[nodiscard]] std::uint64_t pagesTouched() const;
  // Of those, the pages read from the file itself: the engine keeps a few hundred in memory.
  [[nodiscard]] std::uint64_t pagesRead() const;
  // The pages in memory now: those rows and cursors hold, and a bounded number of others.
  [[nodiscard]] std::size_t pagesInMemory() const;

  // Another writer may change the file while it is read (the host holds it open, and other
  // workstations write it). These tell whether it did, and read it anew.
  //
  // True when every page read through this database since it was opened, read again now from
  // the file in one batch, is as it was first read, and the file has not grown: what the reads
  // relied on is one state of the file. The header page, whose commit area a writer changes
  // with each commit, was read at opening and is read again last. Throws nothing: a read that
  // fails now counts as a change.
  [[nodiscard]] bool unchangedSinceRead() const;
  // The distinct pages unchangedSinceRead() reads again.
  [[nodiscard]] std::size_t pagesWatched() const;
  // The bytes of the whole file as they are now, read anew from a source opened for them, in a
  // form that tells two contents apart: for telling whether a file that failed to open changed
  // since. Empty when it cannot be read.
  [[nodiscard]] std::string contentNow() const;
  // The same file opened again (the same source, for one made from a source): a new handle
  // that reads everything anew, keeping nothing this one read. Throws what open() throws.
  [[nodiscard]] Database reopen() const;

 private:
  using Opener = std::function<std::unique_ptr<FileSource>()>;
  Database(std::string name, Opener opener);
  std::shared_ptr<const detail::File> file_;
  std::string name_;
  Opener opener_;
};

}  // namespace orbelind::jet
