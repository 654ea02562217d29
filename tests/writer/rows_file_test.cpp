// The rows file of `create`: PostgreSQL COPY text lines, and the command around it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "jet/database.h"
#include "tests/support/temp_dir.h"
#include "tools/orbelind_catalogue/write_commands.h"
#include "tools/orbelind_catalogue/write_tsv.h"

namespace orbelind::testing {
namespace {

using Fields = std::vector<std::optional<std::string>>;

struct LineCase {
  const char* name;
  std::string line;
  Fields fields;      // when it parses
  const char* error;  // a part of the message when it does not, else nullptr
};

void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

class CopyTextLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CopyTextLine, Parses) {
  const LineCase& c = GetParam();
  if (c.error == nullptr) {
    EXPECT_EQ(tools::parseCopyTextLine(c.line), c.fields);
    return;
  }
  try {
    (void)tools::parseCopyTextLine(c.line);
    FAIL() << "parsed";
  } catch (const tools::TsvError& e) {
    EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
  }
}

const std::optional<std::string> kNull;

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyTextLine,
    ::testing::Values(
        LineCase{"Plain", "a\tb\tc", {"a", "b", "c"}, nullptr},
        LineCase{"EmptyFields", "\t\t", {"", "", ""}, nullptr},
        LineCase{"Null", "\\N\tx\t\\N", {kNull, "x", kNull}, nullptr},
        LineCase{"NullOnlyAsAWholeField", "a\\N\t\\Nb\t\\\\N", {"aN", "Nb", "\\N"}, nullptr},
        LineCase{"TabNewlineReturnBackslash", "a\\tb\\nc\\rd\\\\e", {"a\tb\nc\rd\\e"}, nullptr},
        LineCase{"OtherControlEscapes", "\\b\\f\\v", {"\b\f\v"}, nullptr},
        LineCase{"Octal", "\\101\\7\\0618", {"A\a18"}, nullptr},
        LineCase{"Hex", "\\x41\\x4a2\\xg", {"AJ2xg"}, nullptr},
        LineCase{"OctalAndHexMakeUtf8", "caf\\303\\251 \\xc3\\xa9", {"café é"}, nullptr},
        LineCase{"AnyOtherCharacterStandsForItself", "\\a\\é\\.", {"aé."}, nullptr},
        LineCase{"Utf8", "Code promo été\tŒuvre €", {"Code promo été", "Œuvre €"}, nullptr},
        LineCase{"TrailingBackslash", "abc\\", {}, "backslash ends the line"},
        LineCase{"NotUtf8", "caf\xE9", {}, "not UTF-8"},
        LineCase{"EscapedNotUtf8", "\\xff", {}, "not UTF-8"},
        LineCase{"Surrogate", "\xED\xA0\x80", {}, "not UTF-8"}),
    [](const ::testing::TestParamInfo<LineCase>& param) { return std::string(param.param.name); });

struct FileCase {
  const char* name;
  std::string text;
  std::size_t rows;   // read before the end or the error
  const char* error;  // a part of the message, or nullptr
};

void PrintTo(const FileCase& c, std::ostream* out) {
  *out << c.name;
}

class RowsFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(RowsFile, Reads) {
  const FileCase& c = GetParam();
  std::istringstream in(c.text);
  std::size_t rows = 0;
  try {
    tools::CatalogueTsvReader reader(in);
    while (reader.next())
      ++rows;
    EXPECT_EQ(c.error, nullptr) << "read without error";
  } catch (const tools::TsvError& e) {
    ASSERT_NE(c.error, nullptr) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
  }
  EXPECT_EQ(rows, c.rows);
}

// A rows file: the header line, then `body`.
std::string rowsFile(std::string_view body) {
  std::string text = "titre\tréférence\tnumart\n";
  text += body;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowsFile,
    ::testing::Values(
        FileCase{"HeaderOnly", rowsFile(""), 0, nullptr},
        FileCase{"Rows", rowsFile("a\tb\t1\nc\t\\N\t\\N\n"), 2, nullptr},
        FileCase{"NoFinalNewline", rowsFile("a\tb\t1"), 1, nullptr},
        FileCase{"CrLf", "titre\tréférence\tnumart\r\na\tb\t1\r\n", 1, nullptr},
        FileCase{"ByteOrderMark", "\xEF\xBB\xBF" + rowsFile("a\tb\t1\n"), 1, nullptr},
        FileCase{"EndOfDataMarker", rowsFile("a\tb\t1\n\\.\nignored\n"), 1, nullptr},
        FileCase{"NegativeAndExtremeNumbers", rowsFile("a\tb\t-2147483648\nc\td\t2147483647\n"), 2,
                 nullptr},
        FileCase{"Empty", "", 0, "line 1: the file is empty"},
        FileCase{"WrongHeader", "titre\treference\tnumart\n", 0, "line 1: the header"},
        FileCase{"TwoFields", rowsFile("a\tb\t1\nc\td\n"), 1, "line 3: 2 fields, expected 3"},
        FileCase{"FourFields", rowsFile("a\tb\t1\t2\n"), 0, "line 2: 4 fields"},
        FileCase{"BlankLine", rowsFile("\na\tb\t1\n"), 0, "line 2: 1 field,"},
        FileCase{"NumartNotANumber", rowsFile("a\tb\t12a\n"), 0, "line 2: numart \"12a\""},
        FileCase{"NumartEmpty", rowsFile("a\tb\t\n"), 0, "line 2: numart \"\""},
        FileCase{"NumartTooLarge", rowsFile("a\tb\t2147483648\n"), 0, "line 2: numart"},
        FileCase{"NumartWithBlanks", rowsFile("a\tb\t 12\n"), 0, "line 2: numart"},
        FileCase{"LineTooLong", rowsFile("a\tb\t1\n" + std::string(70000, 'x')), 1,
                 "line 3: longer than 65536 bytes"},
        FileCase{"BareCarriageReturn", rowsFile("a\rb\tc\t1\n"), 0, "line 2: a carriage return"},
        FileCase{"BadEscape", rowsFile("a\tb\\\t1\n"), 0, "line 2: 2 fields"},
        FileCase{"NotUtf8", rowsFile("a\tb\t1\n\xE9t\xE9\tb\t1\n"), 1,
                 "line 3: field 1 is not UTF-8"}),
    [](const ::testing::TestParamInfo<FileCase>& param) { return std::string(param.param.name); });

// The command, end to end: what it refuses, and what it leaves on disk.
class CreateCommand : public ::testing::Test {
 protected:
  int create(const std::string& rows, std::vector<std::string> extra = {}) {
    writeFile(dir_ / "rows.tsv", rows);
    std::vector<std::string> args = {dir_ / "c.mdb", "--from", dir_ / "rows.tsv"};
    args.insert(args.end(), extra.begin(), extra.end());
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int status = tools::runCreate(args);
    (void)::testing::internal::GetCapturedStdout();
    errors_ = ::testing::internal::GetCapturedStderr();
    return status;
  }
  [[nodiscard]] bool onlyTheRowsFile() const {
    return std::distance(std::filesystem::directory_iterator(dir_.path()),
                         std::filesystem::directory_iterator()) == 1;
  }

  TempDir dir_;
  std::string errors_;
};

TEST_F(CreateCommand, WritesTheRows) {
  ASSERT_EQ(create(rowsFile("Code promo été\tVIS-12\t42\n\\N\ta\\tb\t\\N\n")), 0) << errors_;
  const jet::Table table = jet::Database::open(dir_ / "c.mdb").table("generelien");
  jet::TableCursor rows = table.scan();
  ASSERT_TRUE(rows.valid());
  EXPECT_EQ(std::get<std::string>(rows.row().value(1)), "Code promo été");
  EXPECT_EQ(std::get<std::int32_t>(rows.row().value(3)), 42);
  rows.next();
  ASSERT_TRUE(rows.valid());
  EXPECT_TRUE(jet::isNull(rows.row().value(1)));
  EXPECT_EQ(std::get<std::string>(rows.row().value(2)), "a\tb");
  EXPECT_TRUE(jet::isNull(rows.row().value(3)));
}

TEST_F(CreateCommand, RefusalsNameTheLineAndLeaveNoFile) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {rowsFile("t\tr\t1\nt\tr\t1\nZażółć\tr\t1\n"),
       "rows.tsv line 4: titre \"Zażółć\" has a character that Windows-1252 cannot hold"},
      {rowsFile("t\tr\t1\nt\t" + std::string(51, 'r') + "\t1\n"),
       "rows.tsv line 3: référence is longer than 50 characters"},
      {rowsFile("t\tr\t1\nt\tr\tx\n"), "rows.tsv line 3: numart \"x\""},
      {"titre\n", "rows.tsv line 1: the header"}};
  for (const auto& [rows, message] : cases) {
    EXPECT_EQ(create(rows), 1);
    EXPECT_NE(errors_.find(message), std::string::npos) << errors_;
    EXPECT_TRUE(onlyTheRowsFile()) << "no catalogue, no temporary file for: " << message;
  }
}

TEST_F(CreateCommand, ReplacesAFileOnlyWithForce) {
  writeFile(dir_ / "c.mdb", "precious");
  EXPECT_EQ(create(rowsFile("a\tb\t1\n")), 1);
  EXPECT_NE(errors_.find("already there"), std::string::npos) << errors_;
  EXPECT_EQ(readFile(dir_ / "c.mdb"), "precious");
  EXPECT_EQ(create(rowsFile("a\tb\t1\n"), {"--force"}), 0) << errors_;
  EXPECT_EQ(jet::Database::open(dir_ / "c.mdb").table("generelien").definition().rowCount, 1U);
}

TEST_F(CreateCommand, RefusesWordsItDoesNotKnow) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"c.mdb"},
                                             {"c.mdb", "--from"},
                                             {"c.mdb", "--from", "r.tsv", "--rows", "3"},
                                             {"a.mdb", "b.mdb", "--from", "r.tsv"}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tools::runCreate(args), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("usage: orbelind-catalogue create"),
              std::string::npos);
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tools::runCreate({dir_ / "c.mdb", "--from", dir_ / "none.tsv"}), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace orbelind::testing
