#include "jet/index_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orbelind::jet {
namespace {

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

// Keys a real Jet 3 engine wrote for these values.
TEST(GeneralTextKey, EqualsTheEngineKeys) {
  struct Case {
    std::string text;
    bool ascending;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"AA", true, "7f606000"},
      {"aa", false, "809f9fff"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", true,
       "7f60616264666768696a6b6c6d6f70727374757677787a7b7c7d7e00"},
      {"abcdefghijklmnopqrstuvwxyz", false,
       "809f9e9d9b9998979695949392908f8d8c8b8a8988878584838281ff"},
      {"aÉa", true, "7f6066600240"},
      {"aéa", false, "809f999ffdbf"},
      {"AAÀAA", true, "7f6060606060022300"},
      {"aßa", true, "7f6076766000"},
      {"aæa", false, "809f9f999fff"},
      {"aŠa", true, "7f60766002a0"},
      {"aÿa", true, "7f607d600260"},
      {"ÁAA-Á", true, "7f6060601e60042240"},
      {"-\u00a0Á--Á\u00a0-", true, "7f1e11601e1e60111e0440"},
      {"aäaaÓaaƒaaäaaÛa", true, "7f6060606072606032606060606078600262242222622500"},
      {"aäaaÓaaƒaaäaaÛa", false, "809f9f9f9f8d9f9fcd9f9f9f9f9f879ffd9ddbdddd9ddaff"},
  };
  for (const auto& c : cases) {
    const TextKey key = encodeGeneralTextKey(c.text, c.ascending);
    EXPECT_EQ(hex(key.bytes), c.key) << c.text << (c.ascending ? " ascending" : " descending");
    EXPECT_TRUE(key.exact) << c.text;
  }
}

// Trailing spaces and the letters that expand: the keys a real Jet 3 engine wrote where one is
// at hand (the reference files hold every expanding letter between two letters; the trailing
// space and the ß before an accent come from a customer's Access 97 file), the rule they show
// elsewhere.
TEST(GeneralTextKey, LeavesOutTrailingSpacesAndWeighsExpandingLettersAsTwo) {
  struct EngineCase {
    std::string text;
    bool ascending;
    std::string key;
  };
  const std::vector<EngineCase> engine = {
      {"Frankfurt a.M. ", true, "7f677560706c6778757711601f6f1f00"},
      {"aßa", true, "7f6076766000"},
      {"AAßAA", true, "7f60607676606000"},
      {"aßa", false, "809f89899fff"},
      {"Plutzer Lebensmittelgroßmärkte AG", true,
       "7f736d78777e6675116d66616670766f6a7777666d68757276766f60756c776611606802222222222260"},
      {"aæa", true, "7f6060666000"},
      {"aÆa", false, "809f9f999fff"},
      {"aœa", true, "7f6072666000"},
      {"aŒa", false, "809f8d999fff"},
      {"aþa", true, "7f607f6000"},
  };
  for (const auto& c : engine) {
    const TextKey key = encodeGeneralTextKey(c.text, c.ascending);
    EXPECT_EQ(hex(key.bytes), c.key) << c.text << (c.ascending ? " ascending" : " descending");
    EXPECT_TRUE(key.exact) << c.text;
  }

  // The key of `text` is that of `same`, or the bytes `key` when given.
  struct RuleCase {
    std::string text;
    bool ascending;
    std::string same;
    std::string key;
  };
  const std::vector<RuleCase> rule = {
      // Trailing spaces: one, several, nothing but spaces; not those before other blanks.
      {"Code ", true, "Code", ""},
      {"Code   ", true, "Code", ""},
      {"Codé  ", false, "Codé", ""},
      {" ", true, "", ""},
      {"    ", false, "", ""},
      {"  Code", true, "", "7f11116272646600"},   // leading ones count
      {"Code \t", true, "", "7f62726466111100"},  // a tab is no space: both count
      {"Code\u00A0 ", true, "", "7f627264661100"},
      // ß weighs as "ss" and takes both their places before an accent: at the start, in the
      // middle, at the end.
      {"ßé", true, "ssé", ""},
      {"Straßé", true, "Strassé", ""},
      {"Straß", true, "STRASS", ""},
      {"straße ", false, "STRASSE", ""},
      // The other letters that expand, in either case: æ as "ae", œ as "oe".
      {"Æé", true, "aeé", ""},
      {"cœur à", true, "coeur à", ""},
      {"ŒUVRÉ", false, "oeuvré", ""},
      // Letters of one weight take no place: þ, ð and ø are no expansions.
      {"þé", true, "", "7f7f660400"},
      {"ðé", true, "", "7f65660400"},
      {"øé", true, "", "7f81660400"},
  };
  for (const auto& c : rule) {
    SCOPED_TRACE(c.text + (c.ascending ? " ascending" : " descending"));
    const TextKey key = encodeGeneralTextKey(c.text, c.ascending);
    EXPECT_TRUE(key.exact);
    EXPECT_EQ(hex(key.bytes),
              c.key.empty() ? hex(encodeGeneralTextKey(c.same, c.ascending).bytes) : c.key);
  }
  // The stored bytes key alike.
  EXPECT_EQ(encodeGeneralTextKeyWindows1252("Stra\xDF"
                                            "e  ",
                                            true)
                .bytes,
            encodeGeneralTextKey("STRASSE", true).bytes);
}

TEST(GeneralTextKey, GroupsCaseAndPutsAccentsAfterTheLetters) {
  // The order the catalogue's titles take in an index: case never separates two titles,
  // an accent only after the letters.
  const std::vector<std::vector<std::string>> groups = {
      {"code", "CODE", "Code"}, {"codé", "CODÉ"}, {"coder"}, {"codes 2"}, {"codex"}};
  std::vector<std::string> previous;
  for (const auto& group : groups) {
    const std::string key = encodeGeneralTextKey(group.front(), true).bytes;
    for (const auto& member : group)
      EXPECT_EQ(encodeGeneralTextKey(member, true).bytes, key) << member;
    if (!previous.empty()) {
      const std::string before = encodeGeneralTextKey(previous.front(), true).bytes;
      EXPECT_LT(before, key) << previous.front() << " / " << group.front();
      // Descending keys run the other way.
      EXPECT_GT(encodeGeneralTextKey(previous.front(), false).bytes,
                encodeGeneralTextKey(group.front(), false).bytes);
    }
    previous = group;
  }
}

TEST(GeneralTextKey, TakesTheStoredBytesAsTheTextTheyDecodeTo) {
  EXPECT_EQ(encodeGeneralTextKeyWindows1252("Code \xC9t\xE9 \x80", true).bytes,
            encodeGeneralTextKey("Code Été €", true).bytes);
}

TEST(GeneralTextKey, IsInexactWhereTheCodeIsNotKnown) {
  struct Case {
    std::string text;
    bool exact;
  };
  const std::vector<Case> cases = {
      {"CODE promo €", true},
      {std::string(kMaxExactTextKeyCharacters, 'a'), true},
      {std::string(kMaxExactTextKeyCharacters + 1, 'a'), false},
      {"A\x1A"
       "A",
       false},  // a byte no engine index has shown
      {std::string("A\0A", 3), false},
      {"AΩA", false},  // no Windows-1252 byte
      {"A\xFF"
       "A",
       false},  // not UTF-8
  };
  for (const auto& c : cases)
    EXPECT_EQ(encodeGeneralTextKey(c.text, true).exact, c.exact) << hex(c.text);
}

TEST(GeneralTextKey, GivesCharactersWithoutAByteNoWeightButKeepsTheOthers) {
  EXPECT_EQ(encodeGeneralTextKey("AΩé", true).bytes, encodeGeneralTextKey("Aé", true).bytes);
  // A malformed sequence does not swallow what follows it.
  EXPECT_EQ(encodeGeneralTextKey("A\xE2"
                                 "BC",
                                 true)
                .bytes,
            encodeGeneralTextKey("ABC", true).bytes);
}

// Whatever a character of unknown code weighs (nothing, one weight, two, an accent mark), the
// runs of the characters around it stand in order in the key: the text seek passes by the
// entries that lack them.
TEST(GeneralWeightRuns, StandInOrderInTheKeyWhateverTheUnknownCharactersWeigh) {
  const std::string nul(1, '\0');
  const std::vector<std::string> texts = {
      "Code\x1A"
      "fournisseur",
      "\x1A"
      "Code fournisseur",
      nul + "Zêta" + nul +
          "ß\x1A"
          "Œuvre  ",
      "Code\x1A  fin  ",
      "\x1A\x1A"
      "A",
      "AΩBé\xE2"
      "C",
  };
  const std::vector<std::string> standIns = {"", "A", "ß", "é", "\t", " ", "Œ"};
  for (const std::string& text : texts) {
    for (const bool ascending : {true, false}) {
      const std::vector<std::string> runs =
          encodeGeneralWeightRuns(text, kMaxExactTextKeyCharacters, ascending);
      EXPECT_FALSE(runs.empty()) << hex(text);
      for (const std::string& standIn : standIns) {
        // The text with every character of unknown code (and every malformed one) replaced.
        std::string known;
        for (const char c : text) {
          if (c == '\0' || c == '\x1A') {
            known += standIn;
          } else {
            known += c;
          }
        }
        for (const std::string unknown : {"Ω", "\xE2"}) {
          for (std::size_t at = known.find(unknown); at != std::string::npos;
               at = known.find(unknown, at + standIn.size())) {
            known.replace(at, unknown.size(), standIn);
          }
        }
        const TextKey key = encodeGeneralTextKey(known, ascending);
        ASSERT_TRUE(key.exact) << hex(known);
        std::size_t from = 1;
        for (const std::string& run : runs) {
          const std::size_t at = key.bytes.find(run, from);
          ASSERT_NE(at, std::string::npos)
              << hex(text) << " as " << hex(known) << ": " << hex(run) << " not in "
              << hex(key.bytes) << (ascending ? "" : " (descending)");
          from = at + run.size();
        }
      }
    }
  }
}

TEST(GeneralWeightRuns, EndWhereTheUnknownCharactersAndTheCountStand) {
  const auto weights = [](const std::string& text) {
    const std::string key = encodeGeneralTextKey(text, true).bytes;
    return key.substr(1, key.size() - 2);  // no flag, no trailer (no accents here)
  };
  using Runs = std::vector<std::string>;
  EXPECT_EQ(encodeGeneralWeightRuns("Code\x1A"
                                    "fournisseur ",
                                    kMaxExactTextKeyCharacters, true),
            (Runs{weights("Code"), weights("fournisseur")}));
  EXPECT_EQ(encodeGeneralWeightRuns("A\x1A"
                                    "BCD",
                                    3, true),
            (Runs{weights("A"), weights("B")}));
  EXPECT_EQ(encodeGeneralWeightRuns("\x1A   ", kMaxExactTextKeyCharacters, true), Runs{});
}

TEST(NumberKeys, EqualTheEngineKeys) {
  struct Case {
    std::string key, expected;
  };
  const std::vector<Case> cases = {
      {encodeLongKey(-349809345, true), "7f6b26553f"},
      {encodeLongKey(-349809345, false), "8094d9aac0"},
      {encodeLongKey(0, true), "7f80000000"},
      {encodeLongKey(309840983, false), "806d8833a8"},
      {encodeIntegerKey(-32400, true), "7f0170"},
      {encodeIntegerKey(-1, false), "808000"},
      {encodeByteKey(128, true), "7f80"},
      {encodeByteKey(13, false), "80f2"},
      {encodeCurrencyKey(-11000, true), "7f7fffffffffffd508"},
      {encodeCurrencyKey(3098409830000, false), "807ffffd2e9861f98f"},
      {encodeDoubleKey(-1.1, true), "7f400e666666666665"},
      {encodeDoubleKey(-1.1, false), "80bff199999999999a"},
      {encodeDoubleKey(0.0, false), "807fffffffffffffff"},
      {encodeDoubleKey(903809.0, true), "7fc12b950200000000"},
      {encodeSingleKey(1.1F, true), "7fbf8ccccd"},
      {encodeSingleKey(-23.0F, false), "80c1b80000"},
      {encodeBooleanKey(true, true), "7f00"},
      {encodeBooleanKey(false, true), "7fff"},
      {encodeBooleanKey(false, false), "8000"},
      {encodeBooleanKey(true, false), "80ff"},
      {encodeNullKey(true), "00"},
      {encodeNullKey(false), "ff"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(hex(cases[i].key), cases[i].expected) << "case " << i;
}

TEST(NumberKeys, SortAsTheirValues) {
  const std::vector<double> values = {-1e300, -2.5, -1.0, -1e-300, 0.0, 1e-300, 1.0, 2.5, 1e300};
  for (std::size_t i = 1; i < values.size(); ++i) {
    EXPECT_LT(encodeDoubleKey(values[i - 1], true), encodeDoubleKey(values[i], true));
    EXPECT_GT(encodeDoubleKey(values[i - 1], false), encodeDoubleKey(values[i], false));
  }
  const std::vector<float> singles = {-3e38F, -2.5F, -1e-38F, 0.0F, 1e-38F, 2.5F, 3e38F};
  for (std::size_t i = 1; i < singles.size(); ++i) {
    EXPECT_LT(encodeSingleKey(singles[i - 1], true), encodeSingleKey(singles[i], true));
    EXPECT_GT(encodeSingleKey(singles[i - 1], false), encodeSingleKey(singles[i], false));
  }
  const std::vector<std::int32_t> longs = {INT32_MIN, -65536, -1, 0, 1, 255, 256, INT32_MAX};
  for (std::size_t i = 1; i < longs.size(); ++i) {
    EXPECT_LT(encodeLongKey(longs[i - 1], true), encodeLongKey(longs[i], true));
    EXPECT_GT(encodeLongKey(longs[i - 1], false), encodeLongKey(longs[i], false));
  }
}

TEST(BinaryKeys, EqualTheEngineKeys) {
  // A replication ID as the row stores it, and the engine's key for it.
  const std::string stored = "\x7b\x9b\xc4\x0f\x56\xe6\x28\x42\xae\xdc\xdf\x8b\xdf\x4c\x4a\x64";
  EXPECT_EQ(hex(encodeGuidKey(stored, true)), "7f0fc49b7be656422809aedcdf8bdf4c4a6408");
  EXPECT_EQ(hex(encodeGuidKey(stored, false)), "80f03b648419a9bdd7095123207420b3b59bf7");
  EXPECT_THROW((void)encodeGuidKey("short", true), std::invalid_argument);

  EXPECT_EQ(hex(encodeBinaryKey("\x01\x02\x03", true)), "7f010203000000000003");
  EXPECT_EQ(hex(encodeBinaryKey("\x01\x02\x03", false)), "80fefdfcfffffffffffc");
  // A shorter value sorts before a longer one it begins.
  EXPECT_LT(encodeBinaryKey("abcdefgh", true), encodeBinaryKey("abcdefghi", true));
  EXPECT_LT(encodeBinaryKey("abc", true), encodeBinaryKey(std::string("abc\0", 4), true));
}

}  // namespace
}  // namespace orbelind::jet
