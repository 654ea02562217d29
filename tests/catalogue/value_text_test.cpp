#include "catalogue/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orbelind::catalogue {
namespace {

TEST(FieldText, GivesNumbersTheirPlainDecimalText) {
  struct Case {
    jet::Value value;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {jet::Null{}, std::nullopt},
      {std::string(""), ""},
      {std::string("A-12"), "A-12"},
      {std::int32_t{-2147483647 - 1}, "-2147483648"},
      {std::int16_t{42}, "42"},
      {std::uint8_t{255}, "255"},
      {jet::Currency{123400}, "12.34"},
      {jet::Currency{-1}, "-0.0001"},
      {jet::Currency{70000}, "7"},
      {1e20, "100000000000000000000"},
      {0.000001, "0.000001"},
      {12.5F, "12.5"},
      {true, "Vrai"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fieldText(c.value), c.text);
    // Appended, the same text follows what was there; null appends nothing.
    std::string out = ">";
    EXPECT_EQ(appendFieldText(c.value, out), c.text.has_value());
    EXPECT_EQ(out, ">" + c.text.value_or(""));
  }
}

TEST(ValueText, SpellsValuesAsTheInspectorShowsThem) {
  EXPECT_EQ(shortestNumber(0.1), "0.1");
  EXPECT_EQ(shortestNumber(1.1F), "1.1");
  EXPECT_EQ(shortestNumber(1e300), "1e+300");
  EXPECT_EQ(shortestNumber(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(shortestNumber(-std::numeric_limits<double>::infinity()), "-Infinity");
  EXPECT_EQ(currencyText({std::numeric_limits<std::int64_t>::min()}, true),
            "-922337203685477.5808");
  EXPECT_EQ(currencyText({0}, true), "0.0000");

  jet::Guid guid;
  const std::uint8_t stored[16] = {0x7b, 0x9b, 0xc4, 0x0f, 0x56, 0xe6, 0x28, 0x42,
                                   0xae, 0xdc, 0xdf, 0x8b, 0xdf, 0x4c, 0x4a, 0x64};
  std::copy(std::begin(stored), std::end(stored), guid.bytes.begin());
  EXPECT_EQ(guidText(guid), "{0FC49B7B-E656-4228-AEDC-DF8BDF4C4A64}");

  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("\xff\xfe\xfd\xfc"), "//79/A==");
}

TEST(ValueText, ReadsDaysAsTheEngineStoresThem) {
  struct Case {
    double days;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {0.0, "1899-12-30T00:00:00"},
      {1.5, "1899-12-31T12:00:00"},
      {-1.25, "1899-12-29T06:00:00"},  // before the epoch, the fraction still counts forward
      {-1.1, "1899-12-29T02:24:00"},
      {36475.0, "1999-11-11T00:00:00"},
      {29747.0 + 0.99999999, "1981-06-11T00:00:00"},  // rounds up to the next midnight
      {0.4 / 86400, "1899-12-30T00:00:00"},           // under half a second
      {2958465.0, "9999-12-31T00:00:00"},
      {2958466.0, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dateTimeText({c.days}), c.text) << c.days;
}

}  // namespace
}  // namespace orbelind::catalogue
