#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/program_facts.h"
#include "tests/support/temp_dir.h"

namespace orbelind::platform {
namespace {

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
  const std::string program = std::string("\177ELF") + '\0' + "binary";
  writeFile(dir / "orbelind", program);
  ::chmod((dir / "orbelind").c_str(), 0755);
  std::filesystem::create_directory(dir.path() / "outils");
  writeFile(dir / "outils/orbelind", "old copy");
  files->copyFile(dir / "orbelind", dir / "outils/orbelind");
  EXPECT_EQ(readFile(dir / "outils/orbelind"), program);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "outils/orbelind").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755U);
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
// writer is filling stays.
TEST(FileSystem, AtomicWriteRemovesWhatAKilledWriterLeft) {
  TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string left = dir / ("select.tmp.partial-" + std::to_string(child) + "-Ab12Cd");
  const std::string running = dir / "select.tmp.partial-1-Ab12Cd";
  const std::string other = dir / "autre.tmp.partial-" + std::to_string(child) + "-Ab12Cd";
  for (const std::string& path : {left, running, other})
    writeFile(path, "\r\n\r\nA");
  makeFileSystem()->writeFileAtomically(dir / "select.tmp", "\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(readFile(dir / "select.tmp"), "\r\n\r\n");
}

TEST(FileSystem, RemoveAndSameFile) {
  TempDir dir;
  const auto files = makeFileSystem();
  writeFile(dir / "a", "x");
  std::filesystem::create_symlink(dir.path() / "a", dir.path() / "link");
  EXPECT_TRUE(files->sameFile(dir / "a", dir / "link"));
  EXPECT_TRUE(files->sameFile(dir / "a", dir.path().string() + "/./a"));
  writeFile(dir / "b", "x");
  EXPECT_FALSE(files->sameFile(dir / "a", dir / "b"));
  EXPECT_FALSE(files->sameFile(dir / "a", dir / "missing"));
  files->removeFile(dir / "a");
  EXPECT_FALSE(files->fileExists(dir / "a"));
  EXPECT_NO_THROW(files->removeFile(dir / "a"));
}

TEST(ProgramFacts, ReportsTheRunningExecutableAndVersion) {
  const auto facts = makeProgramFacts();
  EXPECT_TRUE(std::filesystem::equivalent(facts->programFolder() + "/" + facts->executableName(),
                                          "/proc/self/exe"));
  EXPECT_NE(facts->programFolder().back(), '/');
  const Version v = facts->version();
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 0);
  EXPECT_EQ(v.revision, 4);
}

TEST(ProgramFacts, TemporaryFolderFromTmpdir) {
  const auto facts = makeProgramFacts();
  const char* saved = std::getenv("TMPDIR");
  const std::string keep = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(facts->temporaryFolder(), "/var/tmp/");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(facts->temporaryFolder(), "/tmp/");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(facts->temporaryFolder(), "/tmp/");
  if (saved != nullptr) ::setenv("TMPDIR", keep.c_str(), 1);
}

}  // namespace
}  // namespace orbelind::platform
