// What the settings store of every edition keeps alike: values come back exactly as they were
// put, names ignore letter case, and missing values give the caller's fallback.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/settings_store.h"
#include "tests/settings/settings_fixture.h"

namespace orbelind::platform {
namespace {

class SettingsStoreCommonTest : public SettingsFixture {};

TEST_F(SettingsStoreCommonTest, AwkwardValuesRoundTripExactly) {
  // Any well-formed text, control characters included.
  std::vector<std::string> values = {
      "",
      " ",
      "  two leading",
      "two trailing  ",
      "\ttab first",
      "inner\ttab",
      "\"quoted\"",
      "\"",
      "ends with a quote\"",
      "in \"the\" middle",
      "back\\slash",
      "\\",
      "\\n is not a line break",
      "\" \\n \\\" \\x41 \"",
      "line\nbreak",
      "\r\n",
      "trailing line break\n",
      "carriage\rreturn",
      "C:\\Program Files\\Quilvane\\",
      "Sélection d'un code àâçéèêëîïôœùûüÿ ÀÉŒŸ ß €",
      "a=b=c",
      "[SECTION]",
      "[x",
      "; not a comment",
      "# not a comment",
      std::string("nul\0byte", 8),
      "\x01\x1f\x7f",
      "日本語 𝄞",
      std::string(5000, 'x'),
      std::string(20000, 'x'),
  };
#ifndef _WIN32
  // The settings file keeps bytes; the registry holds UTF-16 text only.
  values.emplace_back("\xff\xfe not UTF-8 \xc3");
#endif
  for (std::size_t i = 0; i < values.size(); ++i) {
    put("ORBELINDE", "CODE" + std::to_string(i + 1), values[i]);
  }
  // All in one section: a value that escapes its place would damage the ones after it.
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i + 1));
    EXPECT_EQ(get("ORBELINDE", "CODE" + std::to_string(i + 1)), values[i]);
  }
}

TEST_F(SettingsStoreCommonTest, NamesIgnoreCase) {
  put("Tools", "Commande7", "orbelind.exe");
  EXPECT_EQ(get("TOOLS", "COMMANDE7"), "orbelind.exe");
  EXPECT_EQ(get("tools", "commande7"), "orbelind.exe");
  put("TOOLS", "COMMANDE7", "autre.exe");
  EXPECT_EQ(get("Tools", "Commande7"), "autre.exe");
}

TEST_F(SettingsStoreCommonTest, MissingValuesGiveTheFallbackAndStoredEmptyTextStays) {
  EXPECT_EQ(get("ORBELINDE", "NB", "0"), "0");
  put("ORBELINDE", "VERSION", "");
  EXPECT_EQ(get("ORBELINDE", "VERSION", "1.0.3"), "");
  EXPECT_EQ(get("ORBELINDE", "NB", "0"), "0");
  EXPECT_EQ(get("BASE", "NB", "0"), "0");
}

TEST_F(SettingsStoreCommonTest, HigherCodeEntryStaysWhenTheCountShrinks) {
  put("ORBELINDE", "NB", "3");
  put("ORBELINDE", "CODE3", "Code postal");
  put("ORBELINDE", "NB", "2");
  EXPECT_EQ(get("ORBELINDE", "NB", "0"), "2");
  EXPECT_EQ(get("ORBELINDE", "CODE3"), "Code postal");
}

}  // namespace
}  // namespace orbelind::platform
