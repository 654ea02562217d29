#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orbelind::platform {
namespace {

TEST(TextUpper, MapsEachCharacterOnceAsWindowsDoes) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"code promo été", "CODE PROMO ÉTÉ"},
      {"cœur ÿ à ç", "CŒUR Ÿ À Ç"},
      {"straße", "STRAßE"},  // no single upper-case letter: unchanged, same length
      {"ĳ ǆ", "Ĳ Ǆ"},
      {"", ""},
      {"123-ABC", "123-ABC"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text::upper(c.in), c.out) << c.in;
}

TEST(TextCollation, IgnoresCaseButNotAccents) {
  const Text text;
  EXPECT_TRUE(text.equalIgnoringCase("Code promo", "CODE PROMO"));
  EXPECT_TRUE(text.equalIgnoringCase("été", "ÉTÉ"));
  EXPECT_FALSE(text.equalIgnoringCase("Code", "Codé"));
  EXPECT_FALSE(text.equalIgnoringCase("ABC", "ABCD"));
  EXPECT_LT(text.compare("abc", "ABD"), 0);
  EXPECT_LT(text.compare("Code", "codé"), 0);
  EXPECT_LT(text.compare("cote", "côte"), 0);
}

TEST(TextCollation, SortKeysOrderAsCompareDoes) {
  const Text text;
  std::vector<std::string> words = {"zèbre", "Zebre", "abc", "ABC",   "école",  "Ecole", "eCOLE",
                                    "12-A",  "12A",   "",    "œuvre", "oeuvre", "Ça",    "ca"};
  for (const auto& a : words) {
    for (const auto& b : words) {
      const int byCompare = text.compare(a, b);
      const int byKey = text.sortKey(a).compare(text.sortKey(b));
      EXPECT_EQ(byCompare < 0, byKey < 0) << a << " / " << b;
      EXPECT_EQ(byCompare == 0, byKey == 0) << a << " / " << b;
    }
  }
}

TEST(Windows1252, RoundTripsEveryDefinedByte) {
  std::string all;
  for (int b = 1; b < 256; ++b)
    all += static_cast<char>(b);
  const std::string utf8 = windows1252ToUtf8(all);
  EXPECT_EQ(utf8ToWindows1252(utf8), all);
  EXPECT_EQ(windows1252ToUtf8("\x80\x8c\x9c\x9f\xe9"), "€ŒœŸé");
}

TEST(Windows1252, ReportsOrReplacesWhatItCannotHold) {
  EXPECT_EQ(utf8ToWindows1252("été €"), std::string("\xe9t\xe9 \x80"));
  EXPECT_FALSE(utf8ToWindows1252("日本").has_value());
  EXPECT_EQ(utf8ToWindows1252Lossy("a日b\xff"),
            "a?b?");  // ill-formed UTF-8 is a lost character too
}

TEST(CodePages, ConvertsOtherWindowsCodePages) {
  EXPECT_EQ(codePageToUtf8("\xe9", 1252), "é");
  EXPECT_EQ(codePageToUtf8("\xc0", 1251), "А");  // Cyrillic capital A
  EXPECT_EQ(codePageToUtf8("\x8a", 1250), "Š");
}

}  // namespace
}  // namespace orbelind::platform
