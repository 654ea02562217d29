// Catalogues the writer makes, read back by every reader we have: our engine (rows, index
// walks, seeks), mdbtools (mdb-tables, mdb-schema, mdb-export) and mdb-reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "jet/database.h"
#include "jet/index_key.h"
#include "tests/support/temp_dir.h"
#include "tests/writer/written_catalogue.h"
#include "tools/orbelind_catalogue/write_synthetic.h"

namespace orbelind::testing {
namespace {

using jet::CatalogueRow;

// `characters` characters of `piece` over and over (UTF-8).
std::string repeated(std::string_view piece, std::size_t characters) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0;; i = (i + 1) % piece.size()) {
    const bool starts = (static_cast<unsigned char>(piece[i]) & 0xC0) != 0x80;
    if (starts && count == characters) return out;
    if (starts) ++count;
    out.push_back(piece[i]);
  }
}

// Rows at the edges of the row layout and of the text: lengths around the 256-byte boundary
// of the offsets (with and without the jump table's dummy entry), empty text next to null,
// the characters of Windows-1252 beyond ASCII, control characters, titles equal but for case
// or trailing blanks, the extremes of numart.
std::vector<CatalogueRow> edgeRows() {
  std::vector<CatalogueRow> rows;
  for (std::size_t length = 180; length <= 255; ++length) {
    rows.push_back({repeated("Code bord ", length), repeated("R", (length * 7) % 51),
                    static_cast<std::int32_t>(length)});
  }
  for (std::size_t length = 0; length <= 12; ++length) {
    rows.push_back({repeated("é", length), repeated("-", length), -static_cast<int>(length)});
  }
  const std::vector<std::string> texts = {
      "€uro ‚ƒ„…†‡ˆ‰Š‹Œ Ž ‘’“”•–—˜™š›œ žŸ",
      "non\u00A0sécable ¡¢£¤¥¦§¨©ª«¬\u00AD®¯°±²³´µ¶·¸¹º»¼½¾¿",
      "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß",
      "àáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ",
      "tab\there, line\nfeed, return\rand back\\slash",
      "\x01 control \x1F",
      "Code",
      "CODE",
      "code",
      "Code ",
      "Code  ",
      "\"quoted\" 'single'",
      "Pièces d'été",
      "Porte-clés",
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    rows.push_back({texts[i], "ref-" + std::to_string(i), static_cast<std::int32_t>(i)});
  }
  rows.push_back({std::string(), std::string(), 0});
  rows.push_back({std::nullopt, std::nullopt, std::nullopt});
  rows.push_back({std::nullopt, "sans titre", std::numeric_limits<std::int32_t>::min()});
  rows.push_back({"Code", std::nullopt, std::numeric_limits<std::int32_t>::max()});
  rows.push_back({repeated("Z", 255), repeated("9", 50), -1});
  return rows;
}

// Distinct titles of 200 to 255 characters that differ early: long keys, few to a page, so
// that the index has several levels of node pages.
std::vector<CatalogueRow> deepRows() {
  std::vector<CatalogueRow> rows;
  std::uint32_t state = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::string title;
    for (int k = 0; k < 6; ++k) {
      state = state * 1103515245U + 12345U;
      title.push_back(static_cast<char>('a' + (state >> 16) % 26));
    }
    title += repeated(" pièce détachée", 194 + static_cast<std::size_t>(i % 56));
    rows.push_back({title, "REF-" + std::to_string(i), i});
  }
  return rows;
}

std::vector<CatalogueRow> generatedRows(std::uint32_t count, std::uint64_t seed) {
  tools::SyntheticCatalogue catalogue(count, seed);
  std::vector<CatalogueRow> rows;
  while (auto row = catalogue.next())
    rows.push_back(std::move(*row));
  return rows;
}

struct Kind {
  const char* name;
  std::vector<CatalogueRow> (*rows)();
};

void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.name;
}

constexpr Kind kKinds[] = {
    {"edge", edgeRows},
    {"deep", deepRows},
    {"generated3000", [] { return generatedRows(3000, 7); }},
    {"generated100000", [] { return generatedRows(100000, 3); }},
};

class WrittenCatalogue : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    path_ = dir_ / "catalogue.mdb";
    written_ = writeCatalogue(path_, GetParam().rows());
  }

  TempDir dir_;
  std::string path_;
  std::vector<WrittenRow> written_;
};

std::string titreKey(const std::optional<std::string>& titre) {
  if (!titre) return std::string(1, '\0');
  return jet::encodeGeneralTextKey(*titre, true).bytes;
}

std::optional<std::string> textOf(const jet::Value& value) {
  if (jet::isNull(value)) return std::nullopt;
  return std::get<std::string>(value);
}

std::optional<std::int32_t> longOf(const jet::Value& value) {
  if (jet::isNull(value)) return std::nullopt;
  return std::get<std::int32_t>(value);
}

TEST_P(WrittenCatalogue, EngineReadsEveryRowAndBothIndexesInKeyOrder) {
  const jet::Database db = jet::Database::open(path_);
  EXPECT_EQ(db.tableNames(), std::vector<std::string>{"generelien"});
  EXPECT_EQ(db.codePage(), 1252);
  EXPECT_EQ(db.sortOrder(), 0x0409);
  const jet::Table table = db.table("generelien");
  const jet::TableDefinition& def = table.definition();
  ASSERT_EQ(def.rowCount, written_.size());
  const std::size_t id = *def.findColumn("id");
  const std::size_t titre = *def.findColumn("titre");
  const std::size_t reference = *def.findColumn("référence");
  const std::size_t numart = *def.findColumn("numart");
  EXPECT_TRUE(def.columns[id].isAutoNumber());

  std::size_t n = 0;
  for (jet::TableCursor rows = table.scan(); rows.valid(); rows.next(), ++n) {
    ASSERT_LT(n, written_.size());
    const jet::Row& row = rows.row();
    const WrittenRow& expected = written_[n];
    ASSERT_EQ(longOf(row.value(id)), expected.id);
    EXPECT_EQ(textOf(row.value(titre)), expected.row.titre) << "row " << expected.id;
    EXPECT_EQ(textOf(row.value(reference)), expected.row.reference) << "row " << expected.id;
    EXPECT_EQ(longOf(row.value(numart)), expected.row.numart) << "row " << expected.id;
  }
  EXPECT_EQ(n, written_.size());

  // The primary key walks the rows in stored order: they were numbered so.
  std::int32_t next = 1;
  jet::IndexCursor pk = table.index("PrimaryKey");
  for (pk.seekToFirst(); pk.valid(); pk.next())
    ASSERT_EQ(longOf(pk.row().value(id)), next++);
  EXPECT_EQ(next - 1, static_cast<std::int32_t>(written_.size()));

  // ititre holds the encoder's keys in byte order, equal keys in stored order.
  std::vector<std::pair<std::string, std::int32_t>> byKey;
  for (const WrittenRow& row : written_)
    byKey.emplace_back(titreKey(row.row.titre), row.id);
  std::stable_sort(byKey.begin(), byKey.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  jet::IndexCursor walk = table.index("ititre");
  walk.seekToFirst();
  for (const auto& [key, expected] : byKey) {
    ASSERT_TRUE(walk.valid());
    ASSERT_EQ(walk.key(), key) << "row " << expected;
    ASSERT_EQ(longOf(walk.row().value(id)), expected);
    walk.next();
  }
  EXPECT_FALSE(walk.valid());
}

TEST_P(WrittenCatalogue, SeekOnEveryTitleLandsOnTheFirstRowOfItsGroup) {
  // The first row of each key's group in index order: the first stored row with that key.
  std::map<std::string, std::int32_t> firstOfKey;
  std::map<std::string, std::string> titles;  // each distinct title, with its key
  for (const WrittenRow& row : written_) {
    if (!row.row.titre) continue;
    const std::string key = titreKey(row.row.titre);
    firstOfKey.try_emplace(key, row.id);
    titles.try_emplace(*row.row.titre, key);
  }
  const jet::Database db = jet::Database::open(path_);
  const jet::Table table = db.table("generelien");
  const std::size_t id = *table.definition().findColumn("id");
  jet::IndexCursor cursor = table.index("ititre");
  for (const auto& [title, key] : titles) {
    cursor.seekText(title);
    ASSERT_TRUE(cursor.valid()) << title;
    EXPECT_EQ(longOf(cursor.row().value(id)), firstOfKey.at(key)) << title;
  }
  ASSERT_FALSE(firstOfKey.empty());
  cursor.seek(firstOfKey.rbegin()->first + "\xFF");
  EXPECT_FALSE(cursor.valid()) << "a key past the last one matches nothing";
}

TEST_P(WrittenCatalogue, MdbtoolsReadsEveryRow) {
#ifdef _WIN32
  GTEST_SKIP() << "mdbtools is a Linux program: the Linux edition's run reads these files with it";
#endif
  const CommandResult tables = runCommand("mdb-tables -1 " + shellQuoted(path_) + " 2>&1");
  if (tables.status == 127) GTEST_SKIP() << "mdbtools is not installed (Debian package mdbtools)";
  EXPECT_EQ(tables.output, "generelien\n");

  const CommandResult schema =
      runCommand("mdb-schema --indexes " + shellQuoted(path_) + " postgres 2>/dev/null");
  ASSERT_EQ(schema.status, 0);
  for (const char* line :
       {"\"id\"\t\t\tSERIAL", "\"titre\"\t\t\tVARCHAR (255)", "\"référence\"\t\t\tVARCHAR (50)",
        "\"numart\"\t\t\tINTEGER", "ON \"generelien\" (\"titre\")", "PRIMARY KEY (\"id\")"}) {
    EXPECT_NE(schema.output.find(line), std::string::npos) << line << "\n" << schema.output;
  }

  const CommandResult rows =
      runCommand("mdb-export -H -d '\\t' -Q -e -0 '\\N' " + shellQuoted(path_) + " generelien");
  ASSERT_EQ(rows.status, 0);
  const std::vector<std::string> got = lines(rows.output);
  ASSERT_EQ(got.size(), written_.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], mdbExportLine(written_[i])) << "row " << i + 1;
  }
}

TEST_P(WrittenCatalogue, MdbReaderReadsEveryRow) {
#ifdef _WIN32
  GTEST_SKIP()
      << "mdb-reader runs on Linux's node: the Linux edition's run reads these files with it";
#endif
  const std::filesystem::path oracles(ORBELIND_ORACLES_DIR);
  if (!std::filesystem::exists(oracles / "node_modules" / "mdb-reader")) {
    GTEST_SKIP() << "mdb-reader is not installed: run tests/oracles/install.sh (needs npm)";
  }
  const CommandResult rows = runCommand("node " + shellQuoted((oracles / "rows.mjs").string()) +
                                        " " + shellQuoted(path_) + " generelien");
  if (rows.status == 127) GTEST_SKIP() << "node is not installed";
  ASSERT_EQ(rows.status, 0);
  const std::vector<std::string> got = lines(rows.output);
  ASSERT_EQ(got.size(), written_.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], jsonLine(written_[i])) << "row " << i + 1;
  }
}

// The file's pages, read here without the engine: little-endian words, rows of data pages,
// and usage maps of both forms.
class PageImage {
 public:
  explicit PageImage(std::string bytes) : bytes_(std::move(bytes)) {}
  [[nodiscard]] std::uint32_t count() const {
    return static_cast<std::uint32_t>(bytes_.size() / kPage);
  }
  [[nodiscard]] std::uint8_t type(std::uint32_t page) const { return byte(page, 0); }
  [[nodiscard]] std::uint8_t byte(std::uint32_t page, std::size_t at) const {
    return static_cast<std::uint8_t>(bytes_.at(std::size_t{page} * kPage + at));
  }
  [[nodiscard]] std::uint32_t u16(std::uint32_t page, std::size_t at) const {
    return byte(page, at) | (std::uint32_t{byte(page, at + 1)} << 8);
  }
  [[nodiscard]] std::uint32_t u32(std::uint32_t page, std::size_t at) const {
    return u16(page, at) | (u16(page, at + 2) << 16);
  }
  // The row a row pointer names: where it starts on its page, and its length.
  [[nodiscard]] std::pair<std::size_t, std::size_t> row(std::uint32_t pointer) const {
    const std::uint32_t page = pointer >> 8;
    const std::uint32_t number = pointer & 0xFF;
    EXPECT_EQ(type(page), 1) << "page " << page;
    EXPECT_LT(number, u16(page, 8)) << "page " << page;
    const std::size_t start = u16(page, 10 + 2 * number) & 0x1FFF;
    const std::size_t end = number == 0 ? kPage : u16(page, 10 + 2 * (number - 1)) & 0x1FFF;
    return {start, end - start};
  }
  // The pages a usage map row marks, and the bitmap pages it takes.
  void mapped(std::uint32_t pointer, std::set<std::uint32_t>& pages,
              std::set<std::uint32_t>& bitmaps) const {
    const auto [start, length] = row(pointer);
    const std::uint32_t page = pointer >> 8;
    EXPECT_EQ(length, 133U);
    if (byte(page, start) == 0) {
      const std::uint32_t first = u32(page, start + 1);
      for (std::size_t bit = 0; bit < (length - 5) * 8; ++bit) {
        if ((byte(page, start + 5 + bit / 8) >> (bit % 8)) & 1) {
          pages.insert(first + static_cast<std::uint32_t>(bit));
        }
      }
      return;
    }
    EXPECT_EQ(byte(page, start), 1);
    for (std::size_t slot = 0; slot < (length - 1) / 4; ++slot) {
      const std::uint32_t bitmap = u32(page, start + 1 + 4 * slot);
      if (bitmap == 0) continue;
      EXPECT_EQ(type(bitmap), 5) << "bitmap page " << bitmap;
      bitmaps.insert(bitmap);
      for (std::size_t bit = 0; bit < (kPage - 4) * 8; ++bit) {
        if ((byte(bitmap, 4 + bit / 8) >> (bit % 8)) & 1) {
          pages.insert(static_cast<std::uint32_t>(slot * (kPage - 4) * 8 + bit));
        }
      }
    }
  }

  static constexpr std::size_t kPage = 2048;

 private:
  std::string bytes_;
};

TEST_P(WrittenCatalogue, EveryPageIsWhereTheUsageMapsSay) {
  const PageImage file(readFile(path_));
  std::set<std::uint32_t> accounted = {0, 1};
  std::set<std::uint32_t> bitmaps;

  // The database's own map marks no page of the file as free, and every page past its end.
  std::set<std::uint32_t> free;
  file.mapped(1U << 8, free, bitmaps);  // page 1, row 0
  ASSERT_FALSE(free.empty());
  EXPECT_EQ(*free.begin(), file.count());

  for (std::uint32_t tdef = 0; tdef < file.count(); ++tdef) {
    if (file.type(tdef) != 2) continue;
    accounted.insert(tdef);
    std::set<std::uint32_t> owned;
    file.mapped(file.u32(tdef, 35), owned, bitmaps);
    std::set<std::uint32_t> data;
    std::set<std::uint32_t> indexPages;
    for (std::uint32_t page = 0; page < file.count(); ++page) {
      if (file.type(page) == 1 && file.u32(page, 4) == tdef) data.insert(page);
      if ((file.type(page) == 3 || file.type(page) == 4) && file.u32(page, 4) == tdef) {
        indexPages.insert(page);
      }
    }
    EXPECT_EQ(owned, data) << "data pages of the table defined on page " << tdef;
    std::set<std::uint32_t> withRoom;
    file.mapped(file.u32(tdef, 39), withRoom, bitmaps);
    EXPECT_TRUE(std::includes(owned.begin(), owned.end(), withRoom.begin(), withRoom.end()));

    // Real index records follow the statistics, the column records and the column names.
    const std::uint32_t realIndexes = file.u32(tdef, 31);
    const std::uint32_t columns = file.u16(tdef, 25);
    std::size_t at = 43 + 8 * std::size_t{realIndexes} + 18 * std::size_t{columns};
    for (std::uint32_t c = 0; c < columns; ++c)
      at += 1 + file.byte(tdef, at);
    std::set<std::uint32_t> inIndexMaps;
    for (std::uint32_t i = 0; i < realIndexes; ++i, at += 39) {
      std::set<std::uint32_t> pages;
      file.mapped(file.u32(tdef, at + 30), pages, bitmaps);
      EXPECT_TRUE(pages.count(file.u32(tdef, at + 34))) << "the root is one of its pages";
      for (const std::uint32_t page : pages) {
        EXPECT_TRUE(inIndexMaps.insert(page).second) << "page " << page << " in two indexes";
      }
    }
    EXPECT_EQ(inIndexMaps, indexPages) << "index pages of the table defined on page " << tdef;
    accounted.insert(data.begin(), data.end());
    accounted.insert(indexPages.begin(), indexPages.end());
  }
  for (std::uint32_t page = 0; page < file.count(); ++page) {
    if (file.type(page) == 1 && file.u32(page, 4) == 0) accounted.insert(page);  // map rows
  }
  accounted.insert(bitmaps.begin(), bitmaps.end());
  EXPECT_EQ(accounted.size(), file.count()) << "every page has a use";
}

INSTANTIATE_TEST_SUITE_P(Catalogues, WrittenCatalogue, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace orbelind::testing
