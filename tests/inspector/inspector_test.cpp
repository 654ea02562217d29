#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/code_titles.h"
#include "catalogue/export_lines.h"
#include "catalogue/one_state.h"
#include "jet/database.h"
#include "jet/writer/host_writer.h"
#include "jet/writer/writer.h"
#include "platform/settings_store.h"
#include "tests/support/index_pages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/writer_pace.h"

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

#ifdef _WIN32
// One word of a Windows command line, as the C runtime and CommandLineToArgvW split it back.
std::wstring quote(const std::wstring& word) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::wstring wide(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// An output file the program writes into, inherited by it.
HANDLE outputFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
#else
std::string quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
#endif

class Inspector : public ::testing::Test {
 protected:
  Result run(const std::vector<std::string>& args) {
#ifdef _WIN32
    // Started directly, without a shell, with the words as the program will see them.
    std::wstring command = quote(wide(std::string(ORBELIND_BIN_DIR) + "/orbelind-catalogue.exe"));
    for (const std::string& arg : args)
      command += L" " + quote(wide(arg));
    HANDLE out = outputFile(dir_ / "out");
    HANDLE err = outputFile(dir_ / "err");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    int status = -1;
    std::string failure;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process) == 0) {
      failure = "the inspector could not be started: error " + std::to_string(GetLastError());
    } else {
      // A command that never ends would hang the test run: it is stopped, and fails.
      if (WaitForSingleObject(process.hProcess, 120'000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        failure = "the inspector did not end within 120 s";
      } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        status = static_cast<int>(code);
      }
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    return {status, slurp(dir_ / "out"), failure + slurp(dir_ / "err")};
#else
    std::string command = quote(std::string(ORBELIND_BIN_DIR) + "/orbelind-catalogue");
    for (const std::string& arg : args)
      command += " " + quote(arg);
    // A command that never ends would hang the test run: it is stopped, and fails.
    command =
        "timeout -s KILL 120 " + command + " >" + quote(dir_ / "out") + " 2>" + quote(dir_ / "err");
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "out"), slurp(dir_ / "err")};
#endif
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

// Against a writer of the host's kind at work, each answer is what one of its states gives;
// against writers that never pause, the inspector says the catalogue is being updated.
TEST_F(Inspector, AnswersFromOneStateOfACatalogueBeingWritten) {
  const std::string file = dir_ / "quilvane.dat";
  jet::HostWriter writer(file, {.rows = 3000, .states = 6, .seed = 11});
  const platform::Text text;
  std::set<std::string> exports;
  std::set<std::string> codes;
  const auto lines = [](const std::vector<std::string>& each) {
    std::string out;
    for (const std::string& line : each)
      out += line + "\n";
    return out;
  };
  for (std::size_t i = 0; i < writer.stateCount(); ++i) {
    const jet::Database database = jet::Database::fromBytes("state", writer.state(i));
    catalogue::TableLiens tableliens(database);
    exports.insert(lines(catalogue::exportLines(tableliens, text, "Code promo été")));
    codes.insert(lines(catalogue::CodeTitles(database).read()));
  }
  {
    std::atomic<bool> stop = false;
    // The inspector reads as the catalogue's own reads do, in a process of its own.
    const auto pace = testing::calmPace(
        writer,
        [&] {
          const std::unique_ptr<catalogue::Basecodes> base = catalogue::openCatalogue(file);
          (void)catalogue::exportLines(base->tableliens(), text, "Code promo été");
          (void)catalogue::CodeTitles(base->database()).read();
        },
        std::chrono::milliseconds(20));
    std::thread host([&] { writer.run(std::chrono::seconds(120), pace, stop); });
    for (int i = 0; i < 30; ++i) {
      const Result result =
          i % 2 == 0 ? run({"export", file, "Code promo été"}) : run({"codes", file});
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ((i % 2 == 0 ? exports : codes).count(result.out), 1U) << result.out;
    }
    stop = true;
    host.join();
  }
  // A short read that meets none of the writers' writes (a machine with few cores may run none
  // of them meanwhile) stands: the export is tried again, within a bound, until one meets them.
  testing::RestlessWriters restless(file);
  restless.start();
  Result busy;
  for (int attempt = 0; attempt < 10 && busy.status <= 0; ++attempt)
    busy = run({"export", file, "Code promo été"});
  restless.stop();
  EXPECT_EQ(busy.status, 1);
  EXPECT_EQ(busy.out, "");
  EXPECT_NE(busy.err.find("is being updated; try again in a moment"), std::string::npos)
      << busy.err;
}

// select.tmp as the program writes it, and read back by the same rules; bytes the program
// could not have written are refused.
TEST_F(Inspector, WritesAndReadsSelectTmpAsTheProgramDoes) {
  const std::string file = catalogue({{"Un code", "é", 1}, {"UN CODE", "B", 2}, {"Autre", "x", 1}});
  const std::string selection = dir_ / "select.tmp";
  const Result written = run({"select-tmp", file, "un code", selection});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(slurp(selection),
            "\r\n\r\nB2\r\n\xE9"
            "1\r\n");
  const Result read = run({"read-select-tmp", selection});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "B2\né1\n");

  for (const std::string& bytes : {std::string("B2\r\n"), std::string("\n\nB2\n"),
                                   std::string("\r\n\r\nB2"), std::string("\r\n")}) {
    std::ofstream(dir_ / "bad.tmp", std::ios::binary) << bytes;
    const Result refused = run({"read-select-tmp", dir_ / "bad.tmp"});
    EXPECT_EQ(refused.status, 1) << bytes;
    EXPECT_EQ(refused.out, "") << bytes;
    EXPECT_NE(refused.err.find("is not a select.tmp"), std::string::npos) << refused.err;
  }
}

#ifndef _WIN32
// The settings a script gives go through the program's store, its quoting rules included.
TEST_F(Inspector, StoresSettingsAsTheProgramStoresThem) {
  const std::string config = dir_ / "config";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const Result stored =
      run({"settings", "ORBELINDE", "NB", "2", "CODE1", " deux blancs ", "CODE2", "\"été\"\tx"});
  ASSERT_EQ(stored.status, 0) << stored.err;
  const auto store = platform::makeFileSettingsStore(config);
  EXPECT_EQ(store->get("QUILVANE", "orbelinde", "nb", "-"), "2");
  EXPECT_EQ(store->get("QUILVANE", "ORBELINDE", "CODE1", "-"), " deux blancs ");
  EXPECT_EQ(store->get("QUILVANE", "ORBELINDE", "CODE2", "-"), "\"été\"\tx");
  EXPECT_NE(slurp(config + "/QUILVANE/settings.ini").find("CODE1=\" deux blancs \"\n"),
            std::string::npos);

  const Result odd = run({"settings", "ORBELINDE", "NB"});
  EXPECT_EQ(odd.status, 1);
  EXPECT_NE(odd.err.find("usage"), std::string::npos) << odd.err;
}
#endif

TEST_F(Inspector, FailsWithAMessageAndNoOutput) {
  const std::string notJet = dir_ / "not-a-database.dat";
  std::ofstream(notJet) << "hello";
  const std::string file = catalogue({{"Un code", "B", 2}});
  // Refused at once, never waited on.
  const std::string folder = dir_ / "dossier.dat";
  std::filesystem::create_directory(folder);
#ifndef _WIN32
  const std::string pipe = dir_ / "tube.dat";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
#endif
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"tables", folder}, "dossier.dat"},
#ifndef _WIN32
      {{"codes", pipe}, "tube.dat: not a regular file"},
#endif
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

std::vector<std::uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The title of the last entry of leaf `leaf` (in chain order) of ititre: a walk reads one page
// more at each new leaf.
std::string lastTitleOfLeaf(const std::string& file, std::size_t leaf) {
  const jet::Table table = jet::Database::open(file).table("generelien");
  jet::IndexCursor cursor = table.index("ititre");
  cursor.seekToFirst();
  std::uint64_t pages = cursor.pagesTouched();
  std::size_t at = 0;
  std::string key;
  for (; cursor.valid(); cursor.next()) {
    if (cursor.pagesTouched() != pages) {
      pages = cursor.pagesTouched();
      if (at++ == leaf) break;
    }
    key = cursor.key();
  }
  cursor.seek(key);
  return std::get<std::string>(cursor.row().value(*table.definition().findColumn("titre")));
}

// A catalogue whose chain of ititre's leaves loops: every command that walks it fails with the
// page at fault, and ends; the rows, which no leaf holds, still read.
TEST_F(Inspector, EndsWithAMessageOnALeafChainThatLoops) {
  std::vector<jet::CatalogueRow> rows;
  rows.reserve(3000);
  for (int row = 0; row < 3000; ++row)
    rows.push_back({"Code " + std::to_string(1000 + (row * 7919) % 300), "R", row});
  const std::string file = catalogue(rows);
  std::vector<std::uint8_t> bytes = bytesOf(file);
  const jet::Table table = jet::Database::open(file).table("generelien");
  const auto leaves = testing::leafChain(
      bytes, table.definition().indexes[*table.definition().findIndex("ititre")].rootPage);
  ASSERT_GE(leaves.size(), 5U);
  const std::size_t middle = leaves.size() / 2;
  const std::string title = lastTitleOfLeaf(file, middle);
  testing::linkLeaf(bytes, leaves[middle], leaves[0]);
  const std::string looped = dir_ / "looped.dat";
  writeBytes(looped, bytes);

  const std::string page = "page " + std::to_string(leaves[middle]) + ":";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"codes", looped},
                                             {"export", looped, title},
                                             {"index", looped, "generelien", "ititre"}}) {
    // A long listing goes out in blocks as it is made: what came before the fault may be out.
    const Result result = run(args);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_NE(result.err.find(page), std::string::npos) << args[0] << ": " << result.err;
    EXPECT_NE(result.err.find("loop"), std::string::npos) << args[0] << ": " << result.err;
  }
  const Result all = run({"rows", looped, "generelien"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_TRUE(all.out == run({"rows", file, "generelien"}).out);
}

// The chains a table scan follows: the table's definition pages and its lookup rows.
TEST_F(Inspector, RowsEndWithAMessageOnAChainThatLoops) {
  const std::string file = catalogue({{"Un code", "B", 2}, {"Autre", "x", 1}});
  const std::vector<std::uint8_t> original = bytesOf(file);
  const std::uint32_t definition = 6;  // generelien's, in every catalogue the writer makes
  const std::size_t firstData = 7 * testing::kJetPageSize;
  ASSERT_EQ(original[definition * testing::kJetPageSize], 2);
  ASSERT_EQ(original[firstData], 1);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::string page;
  };
  const std::vector<Case> cases = {
      {"definition pages",
       [&](auto& b) {
         testing::putPageLe32(b, definition * testing::kJetPageSize + 4, definition);
       },
       "page 6:"},
      {"lookup row onto itself",
       [&](auto& b) {
         // Row 0 of the first data page becomes a lookup row naming itself.
         const std::size_t entry = firstData + 10;
         const std::size_t offset = (b[entry] | (b[entry + 1] << 8)) & 0x1FFF;
         b[entry + 1] = static_cast<std::uint8_t>(b[entry + 1] | 0x40);
         testing::putPageLe32(b, firstData + offset, 7U << 8);
       },
       "page 7:"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = original;
    c.damage(bytes);
    const std::string looped = dir_ / "looped.dat";
    writeBytes(looped, bytes);
    const Result result = run({"rows", looped, "generelien"});
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_NE(result.err.find(c.page), std::string::npos) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find("loop"), std::string::npos) << c.name << ": " << result.err;
  }
}

}  // namespace
}  // namespace orbelind
