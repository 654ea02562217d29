#include "platform/file_system.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/program_facts.h"
#include "tests/support/native_path.h"
#include "tests/support/temp_dir.h"

namespace orbelind::platform {
namespace {

using orbelind::testing::native;
using orbelind::testing::readFile;
using orbelind::testing::TempDir;
using orbelind::testing::writeFile;

std::size_t entriesIn(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

TEST(FileSystem, CopyReplacesTargetAndKeepsTheModeBits) {
  TempDir dir;
  const auto files = makeFileSystem();
  const std::string program = std::string("\177ELF") + '\0' + "binary" + std::string(200000, 'b');
  writeFile(dir / "orbelind", program);
  std::filesystem::create_directory(dir.path() / "outils");
  writeFile(dir / "outils/orbelind", "old copy");
#ifndef _WIN32
  ::chmod((dir / "orbelind").c_str(), 0755);
#endif
  files->copyFile(dir / "orbelind", native(dir / "outils/orbelind"));
  EXPECT_EQ(readFile(dir / "outils/orbelind"), program);
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat((dir / "outils/orbelind").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755U);
#endif
  EXPECT_EQ(entriesIn(dir.path() / "outils"), 1U) << "no temporary file left behind";
}

TEST(FileSystem, FailedCopyLeavesTheEarlierTargetIntact) {
  TempDir dir;
  const auto files = makeFileSystem();
  std::filesystem::create_directory(dir.path() / "outils");
  writeFile(dir / "outils/orbelind", "earlier copy");
  EXPECT_THROW(files->copyFile(dir / "missing", dir / "outils/orbelind"), Error);
  EXPECT_THROW(files->copyFile(dir / "outils", dir / "outils/orbelind"), Error);  // a folder
  EXPECT_EQ(readFile(dir / "outils/orbelind"), "earlier copy");
  EXPECT_EQ(entriesIn(dir.path() / "outils"), 1U);
  writeFile(dir / "source", "x");
  EXPECT_THROW(files->copyFile(dir / "source", dir / "absent-folder/orbelind"), Error);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent-folder")) << "never created";
}

TEST(FileSystem, AtomicWriteReplacesWholeFile) {
  TempDir dir;
  const auto files = makeFileSystem();
  writeFile(dir / "select.tmp", std::string(10000, 'o'));
  files->writeFileAtomically(dir / "select.tmp", "\r\n\r\nA1\r\n");
  EXPECT_EQ(readFile(dir / "select.tmp"), "\r\n\r\nA1\r\n");
  EXPECT_EQ(entriesIn(dir.path()), 1U);
  EXPECT_THROW(files->writeFileAtomically(dir / "no/such/folder", "x"), Error);
}

// What a writer killed mid-write left beside the file goes with the next write; what a running
// writer is filling stays. On POSIX the writer's process id in the name tells them apart; on
// Windows a running writer holds its file open without sharing it.
TEST(FileSystem, AtomicWriteRemovesWhatAKilledWriterLeft) {
  TempDir dir;
#ifdef _WIN32
  const std::string left = dir / "select.tmp.partial-4242-Ab12Cd";
  const std::string running = dir / "select.tmp.partial-4243-Ab12Cd";
  const std::string other = dir / "autre.tmp.partial-4242-Ab12Cd";
  for (const std::string& path : {left, running, other})
    writeFile(path, "\r\n\r\nA");
  HANDLE held = CreateFileW(std::filesystem::path(running).wstring().c_str(), GENERIC_WRITE, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  makeFileSystem()->writeFileAtomically(dir / "select.tmp", "\r\n\r\n");
  CloseHandle(held);
#else
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string left = dir / ("select.tmp.partial-" + std::to_string(child) + "-Ab12Cd");
  const std::string running = dir / "select.tmp.partial-1-Ab12Cd";
  const std::string other = dir / "autre.tmp.partial-" + std::to_string(child) + "-Ab12Cd";
  for (const std::string& path : {left, running, other})
    writeFile(path, "\r\n\r\nA");
  makeFileSystem()->writeFileAtomically(dir / "select.tmp", "\r\n\r\n");
#endif
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(readFile(dir / "select.tmp"), "\r\n\r\n");
}

TEST(FileSystem, RemoveAndSameFile) {
  TempDir dir;
  const auto files = makeFileSystem();
  writeFile(dir / "a", "x");
#ifndef _WIN32
  std::filesystem::create_symlink(dir.path() / "a", dir.path() / "link");
  EXPECT_TRUE(files->sameFile(dir / "a", dir / "link"));
#endif
  EXPECT_TRUE(files->sameFile(dir / "a", dir.path().string() + native("/./a")));
  EXPECT_TRUE(files->sameFile(dir / "a", dir.path().string() + native("/../") +
                                             dir.path().filename().string() + native("/a")));
  writeFile(dir / "b", "x");
  EXPECT_FALSE(files->sameFile(dir / "a", dir / "b"));
  EXPECT_FALSE(files->sameFile(dir / "a", dir / "missing"));
  files->removeFile(dir / "a");
  EXPECT_FALSE(files->fileExists(dir / "a"));
  EXPECT_NO_THROW(files->removeFile(dir / "a"));
}

TEST(ProgramFacts, ReportsTheRunningExecutableAndVersion) {
  const auto facts = makeProgramFacts();
#ifdef _WIN32
  const std::string self = std::string(ORBELIND_BIN_DIR) + "/files_test.exe";
#else
  const std::string self = "/proc/self/exe";
#endif
  EXPECT_TRUE(std::filesystem::equivalent(
      facts->programFolder() + kPathSeparator + facts->executableName(), self));
  EXPECT_EQ(facts->executablePath(),
            facts->programFolder() + kPathSeparator + facts->executableName());
  EXPECT_NE(facts->programFolder().back(), kPathSeparator);
  // Read from the program's own version resource on Windows, which the build makes from the
  // project's one version.
  const Version v = facts->version();
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 0);
  EXPECT_EQ(v.revision, 4);
}

// Sets an environment variable for the test's time.
class EnvironmentVariable {
 public:
  explicit EnvironmentVariable(std::string name) : name_(std::move(name)) {
    if (const char* value = std::getenv(name_.c_str())) saved_ = value;
  }
  ~EnvironmentVariable() { set(saved_); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
  void set(const std::optional<std::string>& value) const {
#ifdef _WIN32
    _putenv_s(name_.c_str(), value.value_or("").c_str());
#else
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
#endif
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The folder the platform names, with its separator added, however long: the 145 characters
// of the host's own buffer are no limit.
TEST(ProgramFacts, TemporaryFolderFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::string expected;
  };
  const std::string deep = "/srv/" + std::string(150, 'd') + "/tmp";
#ifdef _WIN32
  const EnvironmentVariable variable("TMP");
  const std::vector<Case> cases = {
      {"C:\\Temp", "C:\\Temp\\"},
      {"C:\\Temp\\", "C:\\Temp\\"},
      {"C:" + native(deep), "C:" + native(deep) + "\\"},
  };
#else
  const EnvironmentVariable variable("TMPDIR");
  const std::vector<Case> cases = {
      {"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"}, {deep, deep + "/"}, {"", "/tmp/"},
      {std::nullopt, "/tmp/"},
  };
#endif
  const auto facts = makeProgramFacts();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    variable.set(c.value);
    EXPECT_EQ(facts->temporaryFolder(), c.expected);
  }
}

}  // namespace
}  // namespace orbelind::platform
