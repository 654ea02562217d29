// Damaged files: each gives JetError naming the page at fault, never a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jet/database.h"
#include "tests/fuzz/jet_fuzz_input.h"
#include "tests/jet/reference_files.h"

namespace orbelind::jet {
namespace {

constexpr std::size_t kPage = 2048;

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
std::size_t at(std::uint32_t page, std::size_t offset) {
  return page * kPage + offset;
}

struct Damage {
  const char* name;
  const char* file;
  std::function<void(std::vector<std::uint8_t>&)> mutate;
  std::optional<std::uint32_t> page;  // the page the error must name
  const char* problem;                // a part of the error's text
};

// Facts of the reference files these mutations rely on, read from the files themselves:
// in testV1997.mdb the catalogue's rows are on page 18, Table1 is defined on page 29 with its
// usage map on page 30 and its index B's single leaf on page 32, Table2's definition runs over
// pages 34 and 44, and a catalogue row's LvProp value is chained over LVAL pages 45 to 49. In
// testIndexCodesV1997.mdb, page 50 is the root node of Table1's DataIndex, and the catalogue's row
// 8 on page 18 is a lookup row naming row 17 of page 124.
const std::vector<Damage>& damages() {
  static const std::vector<Damage> all = {
      {"cut mid-page", "testV1997.mdb", [](auto& b) { b.erase(b.end() - 1000, b.end()); },
       std::nullopt, "truncated"},
      {"cut at a page boundary", "testV1997.mdb",
       [](auto& b) { b.erase(b.begin() + 40 * kPage, b.end()); }, 18,
       "page number 57 is past the end of the file"},
      {"shorter than a header", "testV1997.mdb", [](auto& b) { b.erase(b.begin() + 10, b.end()); },
       std::nullopt, "not a Jet database"},
      {"Jet 4 version byte", "testV1997.mdb", [](auto& b) { b[0x14] = 1; }, std::nullopt, "Jet 4"},
      {"not a Jet file", "testV1997.mdb", [](auto& b) { b[4] = 'X'; }, std::nullopt,
       "not a Jet database"},
      {"encrypted", "testV1997.mdb", [](auto& b) { b[0x3e] ^= 0x5A; }, 0, "encrypted"},
      {"usage map on a page past the end", "testV1997.mdb",
       [](auto& b) { put32(b, at(29, 35), 0xFFFFFF00); }, 29, "past the end of the file"},
      {"definition pages loop", "testV1997.mdb", [](auto& b) { put32(b, at(44, 4), 34); }, 34,
       "loop"},
      {"row past the end of its page", "testV1997.mdb",
       [](auto& b) { put16(b, at(18, 10 + 2 * 3), 0x1FFF); }, 18, "outside the page's row area"},
      {"zero-filled table definition", "testV1997.mdb",
       [](auto& b) { std::fill_n(b.begin() + at(29, 0), kPage, 0); }, 29,
       "should be a table definition"},
      {"zero-filled catalogue definition", "testV1997.mdb",
       [](auto& b) { std::fill_n(b.begin() + at(2, 0), kPage, 0); }, 2,
       "should be a table definition"},
      {"zero-filled usage map", "testV1997.mdb",
       [](auto& b) { std::fill_n(b.begin() + at(30, 0), kPage, 0); }, 30, "should be a data page"},
      {"index leaf chain loops", "testV1997.mdb", [](auto& b) { put32(b, at(32, 12), 32); }, 32,
       "loop"},
      {"index page of another table", "testV1997.mdb", [](auto& b) { put32(b, at(32, 4), 2); }, 32,
       "belongs to the table at page 2"},
      {"index entry bitmap past the page", "testV1997.mdb",
       [](auto& b) { b[at(32, 22 + 225)] = 0x80; }, 32, "past the end of the page"},
      {"long value chain loops", "testV1997.mdb", [](auto& b) { put32(b, at(47, 0x0c), 0x2d00); },
       47, "loops"},
      {"long value longer than the file", "testV1997.mdb",
       [](auto& b) {
         // The row's long value header: the length word, then the pointer to page 45, row 0.
         const std::uint8_t pointer[] = {0x00, 0x2d, 0x00, 0x00};
         const auto page = b.begin() + static_cast<std::ptrdiff_t>(at(18, 0));
         const auto found = std::search(page, page + kPage, pointer, pointer + 4);
         ASSERT_NE(found, page + kPage);
         put32(b, static_cast<std::size_t>(found - b.begin()) - 4, 0x3FFFFFFF);
       },
       18, "longer than the file"},
      {"lookup rows loop", "testIndexCodesV1997.mdb",
       [](auto& b) {
         // Row 8 of page 18 moved to row 17 of page 124; make that a lookup row back to it.
         const std::size_t entry = at(124, 10 + 2 * 17);
         const std::uint16_t offset = (b[entry] | (b[entry + 1] << 8)) & 0x1FFF;
         put16(b, entry, static_cast<std::uint16_t>(0x4000 | offset));
         put32(b, at(124, offset), (18U << 8) | 8U);
       },
       18, "loop"},
      {"index tree loops down", "testIndexCodesV1997.mdb",
       [](auto& b) { put32(b, at(50, 248 + 13), 0x32000000); }, 50, "deeper than"},
  };
  return all;
}

class JetDamage : public ::testing::TestWithParam<std::size_t> {};

TEST_P(JetDamage, RaisesJetErrorNamingThePage) {
  const Damage& damage = damages()[GetParam()];
  ORBELIND_REQUIRE_REFERENCE(path, damage.file);
  std::vector<std::uint8_t> bytes = testing::readBytes(path);
  damage.mutate(bytes);
  try {
    const Database db = Database::fromBytes("damaged.mdb", bytes);
    fuzz::readEverything(db);
    FAIL() << damage.name << ": no error";
  } catch (const JetError& error) {
    EXPECT_EQ(error.file(), "damaged.mdb");
    EXPECT_EQ(error.page(), damage.page) << error.what();
    EXPECT_NE(std::string(error.what()).find(damage.problem), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Mutations, JetDamage, ::testing::Range<std::size_t>(0, damages().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           std::string name = damages()[param.param].name;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

TEST(JetDamageOpen, MissingFileNamesThePath) {
  try {
    (void)Database::open("/nonexistent/quilvane.dat");
    FAIL();
  } catch (const JetError& error) {
    EXPECT_EQ(error.file(), "/nonexistent/quilvane.dat");
    EXPECT_FALSE(error.page().has_value());
  }
}

}  // namespace
}  // namespace orbelind::jet
