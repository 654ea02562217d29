// The writer's refusals and its handling of the target file.

#include "jet/writer/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "jet/database.h"
#include "tests/support/temp_dir.h"
#include "tests/writer/written_catalogue.h"

namespace orbelind::testing {
namespace {

using jet::CatalogueRow;
using jet::CatalogueWriter;
using jet::WriteError;

std::vector<std::string> filesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::uint32_t rowsIn(const std::string& path) {
  return jet::Database::open(path).table("generelien").definition().rowCount;
}

struct Refusal {
  const char* name;
  CatalogueRow row;
  const char* message;  // a part of the error's message
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.name;
}

class RefusedRow : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedRow, IsNotAddedAndTheWriterGoesOn) {
  TempDir dir;
  CatalogueWriter writer(dir / "c.mdb", {});
  writer.add({"avant", "A", 1});
  try {
    writer.add(GetParam().row);
    FAIL() << "accepted";
  } catch (const WriteError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
  writer.add({"après", "B", 2});
  writer.finish();
  EXPECT_EQ(writer.rowCount(), 2U);
  const jet::Table table = jet::Database::open(dir / "c.mdb").table("generelien");
  std::vector<std::string> titles;
  for (jet::TableCursor rows = table.scan(); rows.valid(); rows.next()) {
    titles.push_back(std::get<std::string>(rows.row().value(1)));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"avant", "après"}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedRow,
    ::testing::Values(
        Refusal{"TitreOutsideWindows1252", {"Zażółć", "A", 1}, "Windows-1252"},
        Refusal{"ReferenceOutsideWindows1252", {"t", "日本", 1}, "Windows-1252"},
        Refusal{"TitreOf256Characters", {std::string(256, 'a'), "A", 1}, "longer than 255"},
        Refusal{"ReferenceOf51Characters", {"t", std::string(51, '9'), 1}, "longer than 50"},
        Refusal{"InvalidUtf8", {std::string("\xC3\x28"), "A", 1}, "Windows-1252"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST(CatalogueWriter, CountsCharactersNotBytes) {
  TempDir dir;
  std::string titre;
  for (int i = 0; i < 255; ++i)
    titre += "é";  // 510 bytes of UTF-8, 255 characters
  std::string reference;
  for (int i = 0; i < 50; ++i)
    reference += "€";
  writeCatalogue(dir / "c.mdb", {{titre, reference, 1}});
  const jet::Table table = jet::Database::open(dir / "c.mdb").table("generelien");
  const jet::TableCursor rows = table.scan();
  ASSERT_TRUE(rows.valid());
  EXPECT_EQ(std::get<std::string>(rows.row().value(1)), titre);
  EXPECT_EQ(std::get<std::string>(rows.row().value(2)), reference);
}

TEST(CatalogueWriter, WritesAnEmptyCatalogue) {
  TempDir dir;
  writeCatalogue(dir / "c.mdb", {});
  const jet::Table table = jet::Database::open(dir / "c.mdb").table("generelien");
  EXPECT_EQ(table.definition().rowCount, 0U);
  EXPECT_FALSE(table.scan().valid());
  jet::IndexCursor titre = table.index("ititre");
  titre.seekToFirst();
  EXPECT_FALSE(titre.valid());
  titre.seekText("Code");
  EXPECT_FALSE(titre.valid());
  const CommandResult rows = runCommand("mdb-export " + shellQuoted(dir / "c.mdb") + " generelien");
  if (rows.status != 127) {
    EXPECT_EQ(rows.output, "id,titre,référence,numart\n");
  }
}

TEST(CatalogueWriter, LeavesNothingBehindWhenNotFinished) {
  TempDir dir;
  {
    CatalogueWriter writer(dir / "c.mdb", {});
    for (int i = 0; i < 5000; ++i)
      writer.add({"titre", "ref", i});
  }
  EXPECT_TRUE(filesIn(dir).empty());
}

TEST(CatalogueWriter, RefusesAnExistingFileUnlessAskedToReplaceIt) {
  TempDir dir;
  writeFile(dir / "c.mdb", "precious");
  EXPECT_THROW(CatalogueWriter(dir / "c.mdb", {}), WriteError);
  EXPECT_EQ(readFile(dir / "c.mdb"), "precious");

  CatalogueWriter writer(dir / "c.mdb", {true, 0.0});
  writer.add({"titre", "ref", 1});
  writer.finish();
  EXPECT_EQ(rowsIn(dir / "c.mdb"), 1U);
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"c.mdb"});
}

TEST(CatalogueWriter, KeepsAFileThatAppearedWhileItWrote) {
  TempDir dir;
  CatalogueWriter writer(dir / "c.mdb", {});
  writer.add({"titre", "ref", 1});
  writeFile(dir / "c.mdb", "someone else's");
  EXPECT_THROW(writer.finish(), WriteError);
  EXPECT_EQ(readFile(dir / "c.mdb"), "someone else's");
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"c.mdb"});
  EXPECT_THROW(writer.add({"titre", "ref", 2}), WriteError) << "a failed writer stays closed";
}

TEST(CatalogueWriter, ReportsAFolderItCannotWriteIn) {
  TempDir dir;
  EXPECT_THROW(CatalogueWriter(dir / "missing/c.mdb", {}), WriteError);
}

// Rows that would pass the most a Jet 3 file holds are refused, whether the data pages pass
// it as rows come or the indexes would at the end; a file of just that size is written. The
// limit is made small here; the same check holds for the 1 GB of a real file.
TEST(CatalogueWriter, RefusesRowsThatWouldPassTheMostAFileHolds) {
  TempDir dir;
  const auto fill = [](CatalogueWriter& writer, int rows) {
    for (int i = 0; i < rows; ++i)
      writer.add({"Code " + std::to_string(i % 97), "REF-" + std::to_string(i), i});
  };
  {
    CatalogueWriter writer(dir / "whole.mdb", {});
    fill(writer, 3000);
    writer.finish();
  }
  const std::uint64_t size = std::filesystem::file_size(dir / "whole.mdb");
  ASSERT_EQ(size % 2048, 0U);

  {
    CatalogueWriter writer(dir / "exact.mdb", {.mostBytes = size});
    fill(writer, 3000);
    writer.finish();
  }
  EXPECT_EQ(readFile(dir / "exact.mdb"), readFile(dir / "whole.mdb"));

  // Every row goes in; the indexes would take the file one page past the limit.
  {
    CatalogueWriter writer(dir / "indexes.mdb", {.mostBytes = size - 2048});
    fill(writer, 3000);
    try {
      writer.finish();
      ADD_FAILURE() << "a file past the limit was written";
    } catch (const WriteError& error) {
      EXPECT_NE(std::string(error.what()).find("holds at most 1 GB"), std::string::npos)
          << error.what();
    }
  }

  // The data pages reach the limit before the rows end: the writer stops there, and stays shut.
  {
    CatalogueWriter writer(dir / "data.mdb", {.mostBytes = 16 * 2048});
    try {
      fill(writer, 3000);
      ADD_FAILURE() << "rows past the limit were taken";
    } catch (const WriteError& error) {
      EXPECT_NE(std::string(error.what()).find("holds at most 1 GB"), std::string::npos)
          << error.what();
      EXPECT_NE(std::string(error.what()).find(" at row "), std::string::npos) << error.what();
    }
    EXPECT_THROW(writer.add({"Code", "R", 1}), WriteError);
    EXPECT_THROW(writer.finish(), WriteError);
  }
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"exact.mdb", "whole.mdb"}));
}

TEST(CatalogueWriter, GivesTheSameBytesForTheSameRows) {
  TempDir dir;
  const std::vector<CatalogueRow> rows = {{"b", "1", 1}, {"a", std::nullopt, 2}, {"B", "3", 3}};
  writeCatalogue(dir / "one.mdb", rows);
  writeCatalogue(dir / "two.mdb", rows);
  EXPECT_EQ(readFile(dir / "one.mdb"), readFile(dir / "two.mdb"));
}

}  // namespace
}  // namespace orbelind::testing
