#include "platform/picture_scale.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "window/pictures.h"

namespace orbelind::platform::ui {
namespace {

TEST(PictureScaleTest, SizesFollowTheResolution) {
  struct Case {
    std::int32_t pixels;
    int dpi;
    std::int32_t expected;
  };
  for (const Case& c : {Case{16, 96, 16}, Case{16, 120, 20}, Case{16, 144, 24}, Case{16, 192, 32},
                        Case{14, 144, 21}, Case{14, 168, 25}, Case{16, 288, 48}, Case{1, 48, 1}}) {
    EXPECT_EQ(pictureSize(c.pixels, c.dpi), c.expected) << c.pixels << " at " << c.dpi;
  }
}

// Each pixel of the tree's marks becomes a whole square: the drawing stays as sharp.
TEST(PictureScaleTest, WholeMultiplesRepeatEveryPixel) {
  const Picture mark = window::pictures::chapitreouvert();
  const Picture big = pictureAtDpi(mark, 192);
  ASSERT_EQ(big.width, 32);
  ASSERT_EQ(big.height, 32);
  for (std::int32_t y = 0; y < 32; ++y) {
    for (std::int32_t x = 0; x < 32; ++x) {
      ASSERT_EQ(big.pixels[static_cast<std::size_t>(y * 32 + x)],
                mark.pixels[static_cast<std::size_t>((y / 2) * 16 + x / 2)])
          << x << "," << y;
    }
  }
  EXPECT_EQ(pictureAtDpi(mark, 96).pixels, mark.pixels);
}

// At 144 dpi a new pixel lies on one old pixel, half of one, or a quarter of four: the colours
// mix by area, and a clear pixel adds no colour, only clearness.
TEST(PictureScaleTest, FractionalSizesMixByAreaAndOpacity) {
  Picture two;
  two.width = 2;
  two.height = 2;
  const std::uint32_t red = 0xFFFF0000;
  const std::uint32_t blue = 0xFF0000FF;
  two.pixels = {red, blue, 0x00000000, 0x0000FF00};
  const Picture three = pictureAtDpi(two, 144);
  ASSERT_EQ(three.width, 3);
  ASSERT_EQ(three.height, 3);
  const auto at = [&](int x, int y) { return three.pixels[static_cast<std::size_t>(y * 3 + x)]; };
  // Every channel within one level of the exact mean.
  const auto near = [](std::uint32_t seen, std::uint32_t expected) {
    for (const int shift : {24, 16, 8, 0}) {
      const auto a = static_cast<int>((seen >> shift) & 0xFFU);
      const auto b = static_cast<int>((expected >> shift) & 0xFFU);
      if (a - b > 1 || b - a > 1) return false;
    }
    return true;
  };
  EXPECT_EQ(at(0, 0), red);
  EXPECT_EQ(at(2, 0), blue);
  EXPECT_TRUE(near(at(1, 0), 0xFF800080U)) << std::hex << at(1, 0);  // half red, half blue
  EXPECT_EQ(at(0, 2), 0x00000000U);  // clear stays clear, whatever colour it carried
  EXPECT_TRUE(near(at(0, 1), 0x80FF0000U)) << std::hex << at(0, 1);  // red at half opacity
  // A quarter each of red, blue and two clear ones: half opaque, red and blue mixed.
  EXPECT_TRUE(near(at(1, 1), 0x80800080U)) << std::hex << at(1, 1);
}

TEST(PictureScaleTest, AMalformedPictureIsLeftAsItIs) {
  Picture odd;
  odd.width = 4;
  odd.height = 4;
  odd.pixels = {1, 2, 3};
  const Picture same = pictureAtDpi(odd, 192);
  EXPECT_EQ(same.width, 4);
  EXPECT_EQ(same.pixels.size(), 3U);
}

}  // namespace
}  // namespace orbelind::platform::ui
