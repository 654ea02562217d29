#include "platform/ini_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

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

// One table for both editions: the Windows edition reads through the profile functions
// themselves, the Linux edition through its own reader, which must give the same.
TEST(IniFile, ReadsTextAndIntegersAsTheWindowsProfileFunctionsDo) {
  const std::string longValue(1200, 'L');
  const std::vector<Case> cases = {
      {"plain text", "[TOOLS]\r\nCOMMANDE1=host.exe\r\n", "TOOLS", "COMMANDE1", "host.exe", 0},
      {"a number", "[TOOLS]\nNOMBRE=12\n", "TOOLS", "NOMBRE", "12", 12},
      {"digits then text", "[TOOLS]\nNOMBRE=12abc\n", "TOOLS", "NOMBRE", "12abc", 12},
      {"plus sign", "[TOOLS]\nNOMBRE=+5\n", "TOOLS", "NOMBRE", "+5", 5},
      {"negative", "[TOOLS]\nNOMBRE=-5\n", "TOOLS", "NOMBRE", "-5", -5},
      {"minus one", "[TOOLS]\nNOMBRE=-1\n", "TOOLS", "NOMBRE", "-1", -1},
      {"hexadecimal", "[TOOLS]\nNOMBRE=0x10\n", "TOOLS", "NOMBRE", "0x10", 16},
      {"digits up to a blank", "[TOOLS]\nNOMBRE=12 34\n", "TOOLS", "NOMBRE", "12 34", 12},
      {"wraps around 32 bits", "[TOOLS]\nNOMBRE=4294967297\n", "TOOLS", "NOMBRE", "4294967297", 1},
      {"sign without digits", "[TOOLS]\nNOMBRE=-x\n", "TOOLS", "NOMBRE", "-x", 0},
      {"too large", "[TOOLS]\nNOMBRE=99999999999\n", "TOOLS", "NOMBRE", "99999999999", 1215752191},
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
      {"a comment is a key of its own", "[TOOLS]\n;K=1\n", "TOOLS", ";K", "1", 1},
      {"a semicolon later is part of the value", "[TOOLS]\nK=a;b\n", "TOOLS", "K", "a;b", 0},
      {"last line without a line end", "[TOOLS]\nK=3", "TOOLS", "K", "3", 3},
      {"old end-of-file mark", "[TOOLS]\nK=3\x1a", "TOOLS", "K", "3", 3},
      {"Windows-1252 accents", "[TOOLS]\nINFO-BULLE1=S\xe9lection d'un code \x80\x9c\n", "TOOLS",
       "INFO-BULLE1", "Sélection d'un code €œ", 0},
      {"accented names as written", "[OUTILS]\nCL\xc9=v\n", "outils", "CLÉ", "v", 0},
      {"only ASCII letters in any case", "[OUTILS]\nCL\xc9=v\n", "outils", "clé", "", kFallback},
      {"UTF-8 after a byte order mark", "\xef\xbb\xbf[TOOLS]\nK=S\xc3\xa9lection\n", "TOOLS", "K",
       "Sélection", 0},
      {"a 1200-character value comes cut to 999", "[TOOLS]\nK=" + longValue + "\r\n", "TOOLS", "K",
       longValue.substr(0, 999), 0},
      {"999 characters counted as characters", "[TOOLS]\nK=" + std::string(1200, '\xe9') + "\n",
       "TOOLS", "K",
       [] {
         std::string e;
         for (int i = 0; i < 999; ++i)
           e += "é";
         return e;
       }(),
       0},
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
  std::vector<const char*> names = {"missing.ini", "folder"};
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  names.push_back("fifo");
#endif
  for (const char* name : names) {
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
  // A line past 64 KiB: its value as the host reads it, and the lines after it.
  writeFile(path, "[TOOLS]\nK=" + std::string(100'000, 'v') + "\nNEXT=1\n");
  EXPECT_EQ(ini->readText("TOOLS", "K", path), std::string(999, 'v'));
  EXPECT_EQ(ini->readInt("TOOLS", "NEXT", kFallback, path), 1);
}

}  // namespace
}  // namespace orbelind::platform
