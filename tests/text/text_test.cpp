#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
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
      {"abcdefghé", "ABCDEFGHÉ"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text::upper(c.in), c.out) << c.in;
  // Every ASCII character, at every place in the words the text is upper-cased by: letters
  // alone change.
  std::string ascii;
  std::string expected;
  for (int c = 1; c < 0x80; ++c) {
    ascii += static_cast<char>(c);
    expected += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  for (std::size_t from = 0; from < ascii.size(); ++from)
    EXPECT_EQ(Text::upper(ascii.substr(from)), expected.substr(from)) << from;
}

TEST(TextEquality, IsTheSameUpperCasedFormNotTheCollation) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"Code promo", "CODE PROMO", true},
      {"été", "ÉTÉ", true},
      {"cœur", "CŒUR", true},
      {"Code", "Codé", false},
      {"ABC", "ABCD", false},
      // The collation at secondary strength calls each of these pairs equal.
      {"A²5", "A25", false},
      {"X\u00ADY6", "XY6", false},
      {"Code™1", "CodeTM1", false},
      {"ªb", "ab", false},
      {"CODETM X", "Code™ X", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text::equalIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// The sign of compare(a, b) on each platform: ICU's French at secondary strength on Linux;
// on Windows CompareStringEx by the user's locale, letter case aside, which is what a sorted
// Windows list box does (it nearly ignores hyphens and apostrophes, and Wine reads French
// accents from the end of the word).
struct OrderCase {
  std::string a, b;
  int linux, windows;
};

int expected(const OrderCase& c) {
#ifdef _WIN32
  return c.windows;
#else
  return c.linux;
#endif
}

int sign(int value) {
  return (value > 0) - (value < 0);
}

TEST(TextCollation, OrdersLetterCaseAsideAndAccentsCount) {
  const std::vector<OrderCase> cases = {
      {"Code promo", "CODE PROMO", 0, 0},
      {"été", "ÉTÉ", 0, 0},
      {"Code", "Codé", -1, -1},
      {"abc", "ABD", -1, -1},
      {"Code", "codé", -1, -1},
      {"cote", "côte", -1, -1},
      {"e", "é", -1, -1},
      {"é", "f", -1, -1},
      {"côte", "coté", 1, -1},
      {"co-op", "coop", -1, 1},
      {"co-op", "cop", -1, -1},
      {"l'été", "lete", -1, 1},
      {"cœur", "coeur", 1, 0},
      {"Straße", "STRASSE", 1, 0},
      {"A²5", "A25", 0, 1},
      {"12-A", "12A", -1, 1},
  };
  const Text text;
  for (const auto& c : cases) {
    EXPECT_EQ(sign(text.compare(c.a, c.b)), expected(c)) << c.a << " / " << c.b;
    EXPECT_EQ(sign(text.compare(c.b, c.a)), -expected(c)) << c.b << " / " << c.a;
  }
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

// The order the collation gives, ties by bytes: what sortedOrder() must give.
std::vector<std::string> sortedByCompare(const Text& text, std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end(), [&text](const std::string& a, const std::string& b) {
    const int order = text.compare(a, b);
    return order < 0 || (order == 0 && a < b);
  });
  return texts;
}

std::vector<std::string> inSortedOrder(const Text& text, const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::size_t i : text.sortedOrder(texts))
    out.push_back(texts[i]);
  return out;
}

TEST(TextSortedOrder, AgreesWithTheCollationOnAwkwardLines) {
  const Text text;
  // Lines of letters, digits, space and "-" beside lines the collation needs keys for.
  const std::vector<std::string> lines = {
      "",        " ",    "-",        "--",    "- ",    " -",     "0",         "9",       "A",
      "a",       "Z",    "z",        "A-1",   "A 1",   "A1",     "a1",        "A-",      "A--1",
      "A10",     "A9",   "A 10",     "AB",    "Ab",    "aB",     "A-B",       "AB-",     "AB ",
      "AB1",     "ZZ9",  "ZZ 9",     "Z-Z9",  "123",   "12-3",   "12 3",      "B-2",     "b-20",
      "B2",      "B20",  "REF-1",    "REF 1", "A²5",   "A25",    "X\u00ADY6", "XY6",     "CODE™1",
      "CODETM1", "ªB",   "AB",       "É",     "E",     "É1",     "E1",        "ÉCOLE",   "ECOLE",
      "CÔTE",    "COTE", "COTÉ",     "CÔTÉ",  "ŒUVRE", "OEUVRE", "A_1",       "A.1",     "A,1",
      "A/1",     "A'1",  "A\t1",     "A~1",   "Ä1",    "ÿ",      "Y",         "ß",       "SS",
      "1/2",     "½",    "A\u00A01", "A1 ",   "€5",    "$5",     "5",         "A\u2011B"};
  EXPECT_EQ(inSortedOrder(text, lines), sortedByCompare(text, lines));
  std::vector<std::string> reversed(lines.rbegin(), lines.rend());
  EXPECT_EQ(inSortedOrder(text, reversed), sortedByCompare(text, lines));
}

// The plain lines are sorted without collation keys: their order must be the collation's
// whatever they hold.
TEST(TextSortedOrder, AgreesWithTheCollationOnRandomPlainLines) {
  const Text text;
  std::mt19937 random(13);
  const std::string alphabet = "aAbBeEzZ09 -";
  // Short lines, and long ones that share their first eight or sixteen bytes up to letter case.
  std::vector<std::string> lines(6000);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    line.resize(i % 3 == 0 ? random() % 7 : i % 3 == 1 ? 8 + random() % 10 : 16 + random() % 6);
    for (char& c : line)
      c = alphabet[random() % alphabet.size()];
    if (i % 3 == 1) line.replace(0, 8, random() % 2 == 0 ? "Ref-12 a" : "REF-12 A");
    if (i % 3 == 2)
      line.replace(0, 16, random() % 2 == 0 ? "Ref-12 a-Zz 90 e" : "REF-12 A-ZZ 90 E");
  }
  EXPECT_EQ(inSortedOrder(text, lines), sortedByCompare(text, lines));
  // One awkward line among them finds its place by the collation.
  lines.emplace_back("B²");
  lines.emplace_back("é");
  EXPECT_EQ(inSortedOrder(text, lines), sortedByCompare(text, lines));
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

// The system's ANSI code page: Windows-1252 on Linux; on Windows the user's, which the French
// locale of the tests makes Windows-1252 too. A character it lacks becomes "?", never a
// look-alike: "ā" is no "a", "–" stays a dash of its own.
TEST(CodePages, TheAnsiCodePageHasNoLookAlikes) {
  struct Case {
    std::string utf8, ansi;
  };
  const std::vector<Case> cases = {
      {"Sélection d'un code", "S\xe9lection d'un code"},
      {"€ œ Ÿ – ’", "\x80 \x9c \x9f \x96 \x92"},
      {"ā ł ő", "? ? ?"},
      {"日本", "??"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
    if (c.ansi.find('?') == std::string::npos) {
      EXPECT_EQ(ansiToUtf8(c.ansi), c.utf8) << c.utf8;
    }
  }
}

}  // namespace
}  // namespace orbelind::platform
