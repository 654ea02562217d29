#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/jet/writer.h"
#include "tests/support/temp_dir.h"

// The catalogue inspector as a program: its output forms, its exit status and its messages.

namespace orbelind {
namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class Inspector : public ::testing::Test {
 protected:
  Result run(const std::vector<std::string>& args) {
    std::string command = quote(std::string(ORBELIND_BIN_DIR) + "/orbelind-catalogue");
    for (const std::string& arg : args)
      command += " " + quote(arg);
    command += " >" + quote(dir_ / "out") + " 2>" + quote(dir_ / "err");
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "out"), slurp(dir_ / "err")};
  }

  std::string catalogue(const std::vector<jet::CatalogueRow>& rows) {
    std::string path = dir_ / "quilvane.dat";
    jet::CatalogueWriter writer(path, {.replaceExisting = true});
    for (const auto& row : rows)
      writer.add(row);
    writer.finish();
    return path;
  }

  static std::string reference(const char* name) {
    return (std::filesystem::path(ORBELIND_REFERENCE_JET_DIR) / name).string();
  }

  testing::TempDir dir_;
};

TEST_F(Inspector, WritesRowsInTheirJsonForms) {
  const std::string file = reference("testV1997.mdb");
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is absent";
  const Result rows = run({"rows", file, "Table1"});
  ASSERT_EQ(rows.status, 0) << rows.err;
  EXPECT_EQ(
      rows.out,
      "{\"A\":\"a\",\"B\":\"b\",\"C\":0,\"D\":0,\"E\":0,\"F\":0,\"G\":\"1981-12-12T00:00:00\","
      "\"H\":\"0.0000\",\"I\":false}\n"
      "{\"A\":\"abcdefg\",\"B\":\"hijklmnop\",\"C\":2,\"D\":222,\"E\":333333333,"
      "\"F\":444.555,\"G\":\"1974-09-21T00:00:00\",\"H\":\"3.5000\",\"I\":true}\n");
  const Result index = run({"index", file, "Table1", "B", "--keys"});
  ASSERT_EQ(index.status, 0) << index.err;
  EXPECT_NE(index.out.find(",\"_key\":\"7f696a6b6c6d6f70727300\"}\n"), std::string::npos);
}

TEST_F(Inspector, EncodesAndSeeksKeysAsTheEngineStoresThem) {
  const std::string file = reference("testIndexCodesV1997.mdb");
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is absent";
  const Result key = run({"key", file, "Table1", "DataIndex", "aaÉaa"});
  ASSERT_EQ(key.status, 0) << key.err;
  EXPECT_EQ(key.out, "7f6060666060022400\n");
  const Result number = run({"key", file, "Table2_desc", "DataIndex", "-23"});
  EXPECT_EQ(number.out, "8080000016\n");

  const Result seek = run({"seek", file, "Table2", "DataIndex", "0", "--limit", "2"});
  ASSERT_EQ(seek.status, 0) << seek.err;
  EXPECT_EQ(seek.out, "{\"name\":\"row0\",\"data\":0}\n{\"name\":\"row1\",\"data\":3245}\n");
  EXPECT_EQ(run({"seek", file, "Table2", "DataIndex", "2000000000"}).out, "");
}

TEST_F(Inspector, ListsCodesAndExportsATitle) {
  const std::string file = catalogue({{"Un code", "B", 2},
                                      {"UN CODE", "a", 1},
                                      {"Autre", "x", 1},
                                      {"Un code", "b", 2},
                                      {"Encodeur", "e", 1},
                                      {"Encodé", "f", 1}});
  const Result codes = run({"codes", file});
  ASSERT_EQ(codes.status, 0) << codes.err;
  EXPECT_EQ(codes.out, "Encodeur\nUn code\n");
  const Result lines = run({"export", file, "un code"});
  ASSERT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out, "a1\nB2\n");
  EXPECT_EQ(run({"export", file, "absent"}).out, "");
}

TEST_F(Inspector, FailsWithAMessageAndNoOutput) {
  const std::string notJet = dir_ / "not-a-database.dat";
  std::ofstream(notJet) << "hello";
  const std::string file = catalogue({{"Un code", "B", 2}});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "usage"},
      {{"frobnicate"}, "unknown command"},
      {{"rows", file}, "usage"},
      {{"rows", dir_ / "absent.dat", "generelien"}, "absent.dat"},
      {{"tables", notJet}, "not-a-database.dat"},
      {{"rows", file, "nosuchtable"}, "nosuchtable"},
      {{"index", file, "generelien", "nosuchindex"}, "nosuchindex"},
      {{"seek", file, "generelien", "PrimaryKey", "twelve"}, "twelve"},
      {{"seek", file, "generelien", "ititre", "x", "--limit", "-1"}, "--limit"},
      {{"index", file, "generelien", "ititre", "--colour"}, "--colour"},
  };
  for (const Case& c : cases) {
    const Result result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace orbelind
