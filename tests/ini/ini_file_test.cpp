#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace orbelind::platform {
namespace {

using orbelind::testing::TempDir;
using orbelind::testing::writeFile;

constexpr std::int32_t kFallback = 7;

struct Case {
  const char* what;
  std::string file;  // bytes of master.ini, in Windows-1252
  std::string section;
  std::string key;
  std::string text;     // what the text read gives
  std::int32_t number;  // what the integer read gives with the fallback kFallback
};

TEST(IniFile, ReadsTextAndIntegersAsTheWindowsProfileFunctionsDo) {
  const std::string longValue(1200, 'L');
  const std::vector<Case> cases = {
      {"plain text", "[TOOLS]\r\nCOMMANDE1=host.exe\r\n", "TOOLS", "COMMANDE1", "host.exe", 0},
      {"a number", "[TOOLS]\nNOMBRE=12\n", "TOOLS", "NOMBRE", "12", 12},
      {"digits then text", "[TOOLS]\nNOMBRE=12abc\n", "TOOLS", "NOMBRE", "12abc", 12},
      {"plus sign", "[TOOLS]\nNOMBRE=+5\n", "TOOLS", "NOMBRE", "+5", 5},
      {"negative", "[TOOLS]\nNOMBRE=-5\n", "TOOLS", "NOMBRE", "-5", 0},
      {"sign without digits", "[TOOLS]\nNOMBRE=-x\n", "TOOLS", "NOMBRE", "-x", 0},
      {"too large", "[TOOLS]\nNOMBRE=99999999999\n", "TOOLS", "NOMBRE", "99999999999",
       std::numeric_limits<std::int32_t>::max()},
      {"blanks around key and value", "[TOOLS]\n \t NOMBRE \t =   42  \t\n", "TOOLS", "NOMBRE",
       "42", 42},
      {"empty value", "[TOOLS]\nNOMBRE=\n", "TOOLS", "NOMBRE", "", kFallback},
      {"only blanks", "[TOOLS]\nNOMBRE=   \n", "TOOLS", "NOMBRE", "", kFallback},
      {"quoted empty", "[TOOLS]\nNOMBRE=\"\"\n", "TOOLS", "NOMBRE", "", kFallback},
      {"no equals sign", "[TOOLS]\nNOMBRE\n", "TOOLS", "NOMBRE", "", kFallback},
      {"double quotes dropped", "[TOOLS]\nK= \"a b\" \n", "TOOLS", "K", "a b", 0},
      {"single quotes dropped", "[TOOLS]\nK=' a '\n", "TOOLS", "K", " a ", 0},
      {"quoted blank then digits", "[TOOLS]\nK=\" 42\"\n", "TOOLS", "K", " 42", 42},
      {"quotes that do not match", "[TOOLS]\nK=\"a'\n", "TOOLS", "K", "\"a'", 0},
      {"a lone quote", "[TOOLS]\nK=\"\n", "TOOLS", "K", "\"", 0},
      {"one pair only", "[TOOLS]\nK=\"\"x\"\"\n", "TOOLS", "K", "\"x\"", 0},
      {"equals signs in the value", "[TOOLS]\nK=a=b\n", "TOOLS", "K", "a=b", 0},
      {"names in any case", "[Tools]\ncommande1=x.exe\n", "TOOLS", "COMMANDE1", "x.exe", 0},
      {"blanks inside the brackets", "[ TOOLS ]\nK=v\n", "tools", "k", "v", 0},
      {"first of two keys", "[TOOLS]\nK=1\nk=2\n", "TOOLS", "K", "1", 1},
      {"first of two sections", "[TOOLS]\nK=1\n[tools]\nK=2\n", "TOOLS", "K", "1", 1},
      {"later section of the same name is not searched", "[TOOLS]\nA=1\n[TOOLS]\nK=2\n", "TOOLS",
       "K", "", kFallback},
      {"key of another section", "[BASE]\nK=1\n[TOOLS]\nA=1\n", "TOOLS", "K", "", kFallback},
      {"key before any section", "K=1\n[TOOLS]\n", "TOOLS", "K", "", kFallback},
      {"missing section", "[BASE]\nK=1\n", "TOOLS", "K", "", kFallback},
      {"commented out", "[TOOLS]\n;K=1\n  ; K=2\n", "TOOLS", "K", "", kFallback},
      {"last line without a line end", "[TOOLS]\nK=3", "TOOLS", "K", "3", 3},
      {"old end-of-file mark", "[TOOLS]\nK=3\x1a", "TOOLS", "K", "3", 3},
      {"Windows-1252 accents", "[TOOLS]\nINFO-BULLE1=S\xe9lection d'un code \x80\x9c\n", "TOOLS",
       "INFO-BULLE1", "Sélection d'un code €œ", 0},
      {"accented names in any case", "[OUTILS]\nCL\xc9=v\n", "outils", "clé", "v", 0},
      {"UTF-8 after a byte order mark", "\xef\xbb\xbf[TOOLS]\nK=S\xc3\xa9lection\n", "TOOLS", "K",
       "Sélection", 0},
      {"a 1200-character value comes whole", "[TOOLS]\nK=" + longValue + "\r\n", "TOOLS", "K",
       longValue, 0},
  };
  TempDir dir;
  const std::string path = dir / "master.ini";
  const auto ini = makeIniFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path, c.file);
    EXPECT_EQ(ini->readText(c.section, c.key, path), c.text);
    EXPECT_EQ(ini->readInt(c.section, c.key, kFallback, path), c.number);
  }
}

TEST(IniFile, WhatIsNotAFileReadsAsMissing) {
  TempDir dir;
  const auto ini = makeIniFile();
  std::filesystem::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* name : {"missing.ini", "folder", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ini->readText("TOOLS", "COMMANDE1", dir / name), "");
    EXPECT_EQ(ini->readInt("TOOLS", "NOMBRE", kFallback, dir / name), kFallback);
  }
}

TEST(IniFile, LongLinesAreReadPiecewise) {
  TempDir dir;
  const auto ini = makeIniFile();
  const std::string path = dir / "master.ini";
  // A line longer than any buffer, then the value asked for.
  writeFile(path, "[JUNK]\nX=" + std::string(5'000'000, 'j') + "\n[TOOLS]\nK=found\n");
  EXPECT_EQ(ini->readText("TOOLS", "K", path), "found");
  // A line past 64 KiB is read up to there.
  writeFile(path, "[TOOLS]\nK=" + std::string(100'000, 'v') + "\nNEXT=1\n");
  EXPECT_EQ(ini->readText("TOOLS", "K", path), std::string((64 << 10) - 2, 'v'));
  EXPECT_EQ(ini->readInt("TOOLS", "NEXT", kFallback, path), 1);
}

}  // namespace
}  // namespace orbelind::platform
