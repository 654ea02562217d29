#include "catalogue/one_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/catalogue_error.h"
#include "catalogue/code_titles.h"
#include "catalogue/export_lines.h"
#include "jet/database.h"
#include "jet/writer/host_writer.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/writer_pace.h"

namespace orbelind::catalogue {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// What each state of a host writer gives, read alone: the code titles, and the export of each
// title the states hold.
struct Expected {
  std::set<Lines> codes;
  std::map<std::string, std::set<Lines>> exports;
};

Expected expectedOf(const jet::HostWriter& writer, const platform::Text& text) {
  Expected expected;
  for (std::size_t i = 0; i < writer.stateCount(); ++i) {
    const jet::Database database = jet::Database::fromBytes("state", writer.state(i));
    expected.codes.insert(CodeTitles(database).read());
    TableLiens tableliens(database);
    for (const std::string& title : writer.titles())
      expected.exports[title].insert(exportLines(tableliens, text, title));
  }
  return expected;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void patchFile(const std::filesystem::path& path, std::size_t offset, std::uint8_t byte) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.put(static_cast<char>(byte));
}

class OneState : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::string path_ = (dir_.path() / "quilvane.dat").string();
  platform::Text text_;
};

// What the engine read is what it compares, every page of it: those still in memory and those
// it let go, the header, and where the file ends.
TEST_F(OneState, TheEngineTellsWhetherWhatItReadChanged) {
  jet::HostWriter writer(path_, {.rows = 60000, .states = 2});
  const std::size_t pageSize = 2048;
  {
    // A walk of every row reads more pages than the engine keeps: the first data page is long
    // gone from memory when it changes.
    const jet::Database database = jet::Database::open(path_);
    const jet::Table table = database.table("generelien");
    std::size_t rows = 0;
    for (jet::TableCursor cursor = table.scan(); cursor.valid(); cursor.next())
      ++rows;
    ASSERT_EQ(rows, writer.rows(0).size());
    ASSERT_GT(database.pagesWatched(), 600U);
    EXPECT_TRUE(database.unchangedSinceRead());
    patchFile(path_, 7 * pageSize + pageSize - 1, writer.state(0)[8 * pageSize - 1] ^ 0x5A);
    EXPECT_FALSE(database.unchangedSinceRead());
    patchFile(path_, 7 * pageSize + pageSize - 1, writer.state(0)[8 * pageSize - 1]);
    EXPECT_TRUE(database.unchangedSinceRead());
  }
  {
    // The commit area of the header.
    const jet::Database database = jet::Database::open(path_);
    EXPECT_TRUE(database.unchangedSinceRead());
    patchFile(path_, 0x600, 0x11);
    EXPECT_FALSE(database.unchangedSinceRead());
  }
  {
    // A page the read never used may change; a file grown may hold what a read missed.
    const jet::Database database = jet::Database::open(path_);
    (void)CodeTitles(database).read();
    const std::size_t last = writer.state(0).size() - 1;
    patchFile(path_, last, 0x42);
    EXPECT_TRUE(database.unchangedSinceRead());
    patchFile(path_, last + pageSize, 0);
    EXPECT_FALSE(database.unchangedSinceRead());
  }
}

// A check large enough for several threads, which take its pages a batch at a time, sees a
// change to any page a read used: here every page of the table, its rows and its indexes, from
// the first to the last of the file, each changed in turn and then as it was again.
TEST_F(OneState, AChangeToAnyPageOfALargeCheckIsSeen) {
  jet::HostWriter writer(path_, {.rows = 200000, .states = 1});
  const std::vector<std::uint8_t>& file = writer.state(0);
  const std::size_t pageSize = 2048;
  const jet::Database database = jet::Database::open(path_);
  const jet::Table table = database.table("generelien");
  for (jet::TableCursor cursor = table.scan(); cursor.valid(); cursor.next())
    (void)cursor.row().values();
  for (const jet::Index& index : table.definition().indexes) {
    jet::IndexCursor cursor = table.index(index.name);
    for (cursor.seekToFirst(); cursor.valid(); cursor.next()) {
    }
  }
  // The table's pages the walks read: its data pages and the leaves of its indexes, those whose
  // owner (offset 4) is the page most of them name, its definition.
  const auto ownerOf = [&](std::size_t page) {
    const std::size_t at = page * pageSize + 4;
    return static_cast<std::uint32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
                                      (file[at + 3] << 24));
  };
  std::map<std::uint32_t, std::size_t> owners;
  std::vector<std::size_t> pages;
  for (std::size_t page = 1; page < file.size() / pageSize; ++page) {
    const std::uint8_t type = file[page * pageSize];
    if (type == 1 || type == 4) {
      pages.push_back(page);
      ++owners[ownerOf(page)];
    }
  }
  const std::uint32_t owner =
      std::max_element(owners.begin(), owners.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  std::erase_if(pages, [&](std::size_t page) { return ownerOf(page) != owner; });
  // Enough for several threads.
  ASSERT_GT(pages.size(), 4096U);
  ASSERT_GE(database.pagesWatched(), pages.size());
  ASSERT_TRUE(database.unchangedSinceRead());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Some pages through the file, and the last ones, which end the last batch.
    if (i % 37 != 0 && i + 3 < pages.size()) continue;
    SCOPED_TRACE("page " + std::to_string(pages[i]));
    const std::size_t at = pages[i] * pageSize + 4;
    patchFile(path_, at, file[at] ^ 0x20);
    EXPECT_FALSE(database.unchangedSinceRead());
    patchFile(path_, at, file[at]);
  }
  // Of an index leaf, used whole and long gone from memory (its fingerprint is what is
  // compared), a change to any of its bytes.
  const auto leaf = std::find_if(pages.begin(), pages.end(),
                                 [&](std::size_t page) { return file[page * pageSize] == 4; });
  ASSERT_NE(leaf, pages.end());
  for (std::size_t offset = 0; offset < pageSize; offset += offset + 29 < pageSize ? 29 : 1) {
    SCOPED_TRACE("byte " + std::to_string(offset) + " of page " + std::to_string(*leaf));
    const std::size_t at = *leaf * pageSize + offset;
    patchFile(path_, at, file[at] ^ 0x01);
    EXPECT_FALSE(database.unchangedSinceRead());
    patchFile(path_, at, file[at]);
  }
  EXPECT_TRUE(database.unchangedSinceRead());
}

// Of a data page whose rows a read took through an index, it relied on the header, those rows
// and their offset entries (a row's bounds are its entry and the one before): a change there is
// a change, whether the page is still in memory or long gone; another row of the page is not.
TEST_F(OneState, OfADataPageTheHeaderAndTheRowsReadAreCompared) {
  jet::HostWriter writer(path_, {.rows = 60000, .states = 1});
  const std::vector<std::uint8_t>& file = writer.state(0);
  const std::size_t pageSize = 2048;
  const auto entryAt = [](std::size_t row) { return 10 + 2 * row; };
  const auto entry = [&](std::uint32_t page, std::size_t row) {
    const std::size_t at = page * pageSize + entryAt(row);
    return static_cast<std::size_t>(file[at] | (file[at + 1] << 8));
  };
  const jet::Database database = jet::Database::open(path_);
  jet::IndexCursor cursor = database.table("generelien").index("ititre");
  const std::size_t titre = *database.table("generelien").definition().findColumn("titre");
  std::map<std::uint32_t, std::set<std::size_t>> read;  // the rows read, by page
  std::vector<jet::RowId> order;
  ASSERT_EQ(cursor.seekText("Jardin"), jet::SeekPrecision::kExact);
  ASSERT_TRUE(cursor.valid());
  const std::string key(cursor.key());
  for (; cursor.valid() && cursor.key() == key; cursor.next()) {
    (void)cursor.row().value(titre);
    read[cursor.rowId().page].insert(cursor.rowId().row);
    order.push_back(cursor.rowId());
  }
  // The first pages read left memory long before the end.
  ASSERT_GT(read.size(), 600U);
  ASSERT_TRUE(database.unchangedSinceRead());

  // A byte of `page` changed, told or not, then as it was.
  const auto changes = [&](std::size_t offset) {
    patchFile(path_, offset, file[offset] ^ 0x20);
    const bool changed = !database.unchangedSinceRead();
    patchFile(path_, offset, file[offset]);
    return changed;
  };
  // Pages of a row or two read: the first, long gone from memory, and the last, still there.
  std::vector<jet::RowId> few;
  for (const jet::RowId id : order) {
    if (read[id.page].size() <= 2) few.push_back(id);
  }
  ASSERT_FALSE(few.empty());
  for (const jet::RowId id : {few.front(), few.back()}) {
    SCOPED_TRACE("page " + std::to_string(id.page) + ", row " + std::to_string(id.row));
    const std::size_t first = id.page * pageSize;
    const std::size_t rows = file[first + 8] | (file[first + 9] << 8);
    const std::size_t start = entry(id.page, id.row) & 0x1FFF;
    // A row of the page neither read nor next to one read, with bytes of its own.
    std::optional<std::size_t> other;
    for (std::size_t row = 0; row < rows && !other; ++row) {
      if (read[id.page].contains(row) || read[id.page].contains(row + 1) ||
          (row > 0 && read[id.page].contains(row - 1)) || (entry(id.page, row) & 0xC000) != 0) {
        continue;
      }
      const std::size_t end = row == 0 ? pageSize : entry(id.page, row - 1) & 0x1FFF;
      if ((entry(id.page, row) & 0x1FFF) < end) other = row;
    }
    ASSERT_TRUE(other) << "no other row on the page";
    EXPECT_TRUE(changes(first + start)) << "the row's first byte";
    EXPECT_TRUE(changes(first + entryAt(id.row))) << "the row's entry";
    if (id.row > 0) {
      EXPECT_TRUE(changes(first + entryAt(id.row - 1))) << "the entry before";
    }
    EXPECT_TRUE(changes(first + 4)) << "the page's table";
    EXPECT_TRUE(changes(first + 8)) << "the page's row count";
    EXPECT_FALSE(changes(first + (entry(id.page, *other) & 0x1FFF))) << "another row";
    EXPECT_FALSE(changes(first + entryAt(*other))) << "another row's entry";
  }

  // A page that left memory and is read again must be as it was then, even when it is so again
  // by the time of the check: here its free space, which the row's bytes do not depend on.
  const jet::RowId gone = few.front();
  const std::size_t at = gone.page * pageSize + 2;
  patchFile(path_, at, file[at] ^ 0x20);
  (void)database.table("generelien").row(gone).values();
  patchFile(path_, at, file[at]);
  // The leaves of the indexes take the page out of memory again, its row read no further.
  const std::uint64_t before = database.pagesRead();
  for (const char* index : {"ititre", "PrimaryKey"}) {
    for (cursor = database.table("generelien").index(index), cursor.seekToFirst(); cursor.valid();
         cursor.next()) {
    }
  }
  ASSERT_GT(database.pagesRead() - before, 300U);
  EXPECT_FALSE(database.unchangedSinceRead());
}

// A read that met a change reads again from the file; the first try of a catalogue opened
// long before does too, once it changed.
TEST_F(OneState, AReadThatMetAChangeReadsAgainFromTheFile) {
  jet::HostWriter writer(path_, {.rows = 3000, .states = 4});
  const Expected expected = expectedOf(writer, text_);
  const std::unique_ptr<Basecodes> base = openCatalogue(path_);
  TriesReport report;
  const Lines first = readOneState(
      *base, [](Basecodes& read) { return CodeTitles(read.database()).read(); }, kReadAgainFor,
      &report);
  EXPECT_EQ(report.tries, 1U);
  EXPECT_EQ(first, CodeTitles(jet::Database::fromBytes("0", writer.state(0))).read());
  writer.commit();
  const Lines lines = readOneState(
      *base,
      [&](Basecodes& read) { return exportLines(read.tableliens(), text_, "Code promo été"); },
      kReadAgainFor, &report);
  EXPECT_EQ(report.tries, 2U);
  TableLiens tableliens(jet::Database::fromBytes("1", writer.state(1)));
  EXPECT_EQ(lines, exportLines(tableliens, text_, "Code promo été"));
}

// The lines sorted while the check reads the pages again: a change met by the read still
// makes it read again, and the sort's result goes out only from the try whose check passed.
TEST_F(OneState, ASortBesideTheCheckGivesNoResultOfAChangedFile) {
  jet::HostWriter writer(path_, {.rows = 3000, .states = 3});
  const std::unique_ptr<Basecodes> base = openCatalogue(path_);
  // Empty lines, which no row gives, make the read large enough for the check's own thread.
  const auto gather = [&](Basecodes& read) {
    Lines lines = titleRowLines(read.tableliens(), "Code promo été");
    lines.resize(std::max(lines.size(), kFinishBesideCheckFrom));
    return lines;
  };
  const auto sortLines = [&](Lines lines) {
    std::erase(lines, std::string());
    return sortedExportLines(text_, std::move(lines));
  };
  TriesReport report;
  unsigned reads = 0;
  unsigned sorts = 0;
  const Lines lines = readOneStateThen(
      *base,
      [&](Basecodes& read) {
        Lines gathered = gather(read);
        if (reads++ == 0) writer.commit();
        return gathered;
      },
      [&](Lines gathered) {
        ++sorts;
        return sortLines(std::move(gathered));
      },
      kReadAgainFor, &report);
  EXPECT_EQ(report.tries, 2U);
  EXPECT_EQ(sorts, 2U);
  TableLiens tableliens(jet::Database::fromBytes("1", writer.state(1)));
  EXPECT_EQ(lines, exportLines(tableliens, text_, "Code promo été"));
  // A sort that fails waits for the check before its failure goes on.
  EXPECT_THROW(
      (void)readOneStateThen(*base, gather, [](const Lines&) -> Lines { throw std::bad_alloc(); }),
      std::bad_alloc);
  EXPECT_EQ(readOneStateThen(*base, gather, sortLines), lines);
}

// The property itself: against a writer that commits every millisecond, every export and every
// list of code titles is what one of its states gives. Half the reads go through one catalogue
// kept open, as the window's, half through one opened for the read, as the inspector's.
TEST_F(OneState, EveryResultIsOneStateOfAWriterAtWork) {
  jet::HostWriter writer(path_, {.rows = 3000, .states = 12, .seed = 7});
  const Expected expected = expectedOf(writer, text_);
  const std::vector<std::string> codes = {"Code promo été", "Code fournisseur", "Codes fidélité",
                                          "Code 128", "Décodeur TNT"};
  const auto pace = testing::calmPace(
      writer,
      [&] {
        const std::unique_ptr<Basecodes> base = openCatalogue(path_);
        (void)exportLines(base->tableliens(), text_, codes.front());
      },
      10ms);
  std::atomic<bool> stop = false;
  std::uint64_t commits = 0;
  const std::uint64_t committedBefore = writer.commits();
  std::thread host([&] { commits = writer.run(600s, pace, stop); });
  const std::unique_ptr<Basecodes> kept = openCatalogue(path_);
  const int kReads = std::getenv("ORBELIND_ONE_STATE_READS") != nullptr
                         ? std::atoi(std::getenv("ORBELIND_ONE_STATE_READS"))
                         : 1000;
  unsigned tries = 0;
  unsigned mostTries = 0;
  unsigned failedTries = 0;
  std::size_t changing = 0;
  std::size_t wrong = 0;
  std::vector<std::string> errors;
  // However slowly this build reads, the reads go on until the writer has committed often
  // enough to meet many of them, within a bound.
  constexpr std::uint64_t kLeastCommits = 101;
  const auto readsEnd = std::chrono::steady_clock::now() + 120s;
  int reads = 0;
  for (int i = 0; i < 2 * kReads || (writer.commits() - committedBefore < kLeastCommits &&
                                     std::chrono::steady_clock::now() < readsEnd);
       ++i, ++reads) {
    const bool exporting = i % 2 == 0;
    const std::string& title = codes[static_cast<std::size_t>(i / 2) % codes.size()];
    TriesReport report;
    try {
      std::unique_ptr<Basecodes> fresh;
      Basecodes& base = (i / 2) % 2 == 0 ? *kept : *(fresh = openCatalogue(path_));
      if (exporting) {
        const Lines lines = readOneState(
            base, [&](Basecodes& read) { return exportLines(read.tableliens(), text_, title); },
            kReadAgainFor, &report);
        if (expected.exports.at(title).count(lines) == 0) {
          ++wrong;
          ADD_FAILURE() << "export of " << title << ": " << lines.size() << " lines of no state, "
                        << report.tries << " tries";
        }
      } else {
        const Lines titles = readOneState(
            base, [](Basecodes& read) { return CodeTitles(read.database()).read(); }, kReadAgainFor,
            &report);
        if (expected.codes.count(titles) == 0) {
          ++wrong;
          ADD_FAILURE() << titles.size() << " code titles of no state, " << report.tries
                        << " tries";
        }
      }
    } catch (const CatalogueError& error) {
      if (error.changing()) {
        ++changing;
      } else {
        errors.emplace_back(error.what());
      }
    }
    tries += report.tries;
    failedTries += report.errors;
    mostTries = std::max(mostTries, report.tries);
  }
  stop = true;
  host.join();
  EXPECT_EQ(wrong, 0U);
  EXPECT_TRUE(errors.empty()) << errors.front();
  // A machine busy with other work may slow a read past a few commits in a row.
  EXPECT_LE(changing, static_cast<std::size_t>(reads) / 100);
  EXPECT_GE(commits, kLeastCommits);
  std::printf(
      "%d reads against %llu commits, one every %.2f ms: %u tries in all (%u ended in an "
      "error), at most %u for one read, %zu answered \"being updated\"\n",
      reads, static_cast<unsigned long long>(commits),
      std::chrono::duration<double, std::milli>(pace).count(), tries, failedTries, mostTries,
      changing);
}

// A file rewritten in place with another catalogue, at any moment of a read, gives the result
// of one of the two or the answer that it is being updated.
TEST_F(OneState, AFileRewrittenWholeGivesOneOfItsStatesOrTheBeingUpdatedAnswer) {
  jet::HostWriter writer(path_, {.rows = 5000, .states = 6, .seed = 3});
  const Expected expected = expectedOf(writer, text_);
  std::atomic<bool> done = false;
  std::thread attack([&] {
    std::mt19937 random(5);
    for (std::size_t round = 0; round < 40; ++round) {
      std::this_thread::sleep_for(std::chrono::microseconds(5000 + random() % 50000));
      writer.rewrite(round % 2 == 0 ? 5 : 0, 16384);
    }
    done = true;
  });
  std::size_t reads = 0;
  std::size_t wrong = 0;
  std::vector<std::string> errors;
  for (int i = 0; !done; ++i, ++reads) {
    try {
      const std::unique_ptr<Basecodes> base = openCatalogue(path_);
      if (i % 4 == 0) {
        const Lines lines = readOneState(*base, [&](Basecodes& read) {
          return exportLines(read.tableliens(), text_, "Code promo été");
        });
        wrong += expected.exports.at("Code promo été").count(lines) == 0 ? 1 : 0;
      } else if (i % 4 == 2) {
        const Lines lines = readOneStateThen(
            *base,
            [&](Basecodes& read) {
              Lines gathered = titleRowLines(read.tableliens(), "Code promo été");
              gathered.resize(std::max(gathered.size(), kFinishBesideCheckFrom));
              return gathered;
            },
            [&](Lines gathered) {
              std::erase(gathered, std::string());
              return sortedExportLines(text_, std::move(gathered));
            });
        wrong += expected.exports.at("Code promo été").count(lines) == 0 ? 1 : 0;
      } else {
        const Lines titles =
            readOneState(*base, [](Basecodes& read) { return CodeTitles(read.database()).read(); });
        wrong += expected.codes.count(titles) == 0 ? 1 : 0;
      }
    } catch (const CatalogueError& error) {
      if (!error.changing()) errors.emplace_back(error.what());
    }
  }
  attack.join();
  EXPECT_GT(reads, 5U);
  EXPECT_EQ(wrong, 0U);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// A source that lets a writer commit before every read the engine makes: a writer that never
// pauses, whatever the machine's load.
class CommitBeforeEachRead final : public jet::FileSource {
 public:
  CommitBeforeEachRead(std::unique_ptr<jet::FileSource> file, jet::HostWriter& writer)
      : file_(std::move(file)), writer_(writer) {}
  std::uint64_t size() const noexcept override { return file_->size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    if (writing) writer_.commit();
    return file_->read(offset, into);
  }
  // From when the catalogue is open.
  static inline bool writing = false;

 private:
  std::unique_ptr<jet::FileSource> file_;
  jet::HostWriter& writer_;
};

TEST_F(OneState, AFileThatKeepsChangingIsBeingUpdated) {
  jet::HostWriter writer(path_, {.rows = 3000, .states = 4});
  Basecodes base(jet::Database::fromSource(
      path_, std::make_unique<CommitBeforeEachRead>(jet::openFileSource(path_), writer)));
  TriesReport report;
  CommitBeforeEachRead::writing = true;
  const auto start = std::chrono::steady_clock::now();
  try {
    (void)readOneState(
        base,
        [&](Basecodes& read) { return exportLines(read.tableliens(), text_, "Code promo été"); },
        300ms, &report);
    ADD_FAILURE() << "a result from a file that never stopped changing";
  } catch (const CatalogueError& error) {
    EXPECT_TRUE(error.changing()) << error.what();
    EXPECT_EQ(error.file(), path_);
  }
  CommitBeforeEachRead::writing = false;
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_GT(report.tries, 3U);
}

// Damage that stays is damage, found again on tries a while apart.
TEST_F(OneState, DamageThatStaysIsTheFilesOwnError) {
  jet::HostWriter writer(path_, {.rows = 3000, .states = 2});
  // A data page amid the table's rows that says it is another kind of page.
  std::vector<std::uint8_t> bytes = writer.state(0);
  std::size_t damaged = 0;
  for (std::size_t page = 8; page * 2048 < bytes.size(); ++page) {
    if (bytes[page * 2048] == 0x01) {
      damaged = page;
      break;
    }
  }
  ASSERT_NE(damaged, 0U);
  bytes[damaged * 2048] = 0x07;
  writeFile(path_, bytes);
  const std::unique_ptr<Basecodes> base = openCatalogue(path_);
  TriesReport report;
  try {
    (void)readOneState(
        *base, [](Basecodes& read) { return CodeTitles(read.database()).read(); }, kReadAgainFor,
        &report);
    (void)readOneState(
        *base,
        [&](Basecodes& read) {
          Lines all;
          for (const std::string& title : writer.titles()) {
            const Lines lines = exportLines(read.tableliens(), text_, title);
            all.insert(all.end(), lines.begin(), lines.end());
          }
          return all;
        },
        kReadAgainFor, &report);
    ADD_FAILURE() << "no error from a damaged page";
  } catch (const CatalogueError& error) {
    EXPECT_TRUE(error.damaged()) << error.what();
    EXPECT_EQ(error.page(), std::optional<std::uint32_t>(damaged)) << error.what();
  }
  EXPECT_GE(report.tries, 2U);
}

}  // namespace
}  // namespace orbelind::catalogue
