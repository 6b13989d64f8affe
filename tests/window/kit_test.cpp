/*
 * Pins down the colours of the hover fills and the logo, and the pixels of the window icon, as
 * exact numbers. The colour tests cover the rounding between straight and premultiplied values.
 * The icon tests read single pixels out of the RGBA bytes, at places where a shape begins, ends or
 * is covered.
 */
#include "kit.hpp"

#include <gtest/gtest.h>

#include "icon.hpp"

namespace zelt::ui {
namespace {

// 86 percent of 255 is 219. The dark fills become that translucent, with their channels scaled
// alike, while the two light ones turn into the same opaque colour.
TEST(HoverFill, LightFillsTurnHoverLightOthersDarkenAt86Percent) {
  const struct {
    Color fill;
    PremultipliedColor hovered;
  } cases[] = {
      {TEAL, {0, 99, 84, 219}},         {NAVY, {16, 26, 44, 219}},
      {INK, {21, 35, 58, 219}},         {PAGE_BG, {0xDA, 0xE3, 0xEE, 255}},
      {WHITE, {0xDA, 0xE3, 0xEE, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(hover_fill(c.fill), c.hovered);
}

TEST(HoverFill, StraightColourBlendsLikeThePremultipliedOne) {
  // Undoes the scaling with rounding: 99 * 255 / 219 is 115.3 and gives 115, 84 gives 98.
  EXPECT_EQ(straight({0, 99, 84, 219}), (Color{0, 115, 98, 219}));
  EXPECT_EQ(straight({10, 20, 30, 255}), (Color{10, 20, 30, 255}));
  // With alpha 0 there is nothing to divide by, so the result is all zeros.
  EXPECT_EQ(straight({0, 0, 0, 0}), (Color{0, 0, 0, 0}));
}

TEST(LogoMark, LowerDiamondsAreScaledInEveryChannel) {
  EXPECT_EQ(scaled(MINT, 1), (PremultipliedColor{0x44, 0xE1, 0xB6, 255}));
  EXPECT_EQ(scaled(MINT, 0.77), (PremultipliedColor{52, 173, 140, 196}));
  // Rounded to the nearest: 0x44 is 68, and 68 * 0.54 = 36.7 gives 37; the alpha 137.7 gives 138.
  EXPECT_EQ(scaled(MINT, 0.54), (PremultipliedColor{37, 122, 98, 138}));
}

TEST(WindowIcon, EverySizeIsMadeFromTheDrawnOne) {
  for (const int size : WINDOW_ICON_SIZES) {
    const std::vector<std::uint8_t> icon = make_window_icon(size);
    ASSERT_EQ(icon.size(), static_cast<std::size_t>(size) * size * 4) << size;
    const auto pixel = [&](int x, int y) {
      // Rows from the top, four bytes to a pixel.
      const std::size_t at = (static_cast<std::size_t>(y) * size + x) * 4;
      return std::vector<int>(icon.begin() + at, icon.begin() + at + 4);
    };
    // The navy corner and the top diamond's centre keep their colours.
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0x13, 0x1E, 0x33, 0xFF})) << size;
    // The centre lies at (32, 19) in the 64-pixel drawing and is scaled down with the size: at 32
    // pixels it is (16, 9).
    EXPECT_EQ(pixel(size / 2, size * 19 / 64), (std::vector<int>{0x44, 0xE1, 0xB6, 0xFF})) << size;
  }
  EXPECT_EQ(make_window_icon(64), make_window_icon());
}

TEST(WindowIcon, ThreeDiamondsOnNavy) {
  const std::vector<std::uint8_t> icon = make_window_icon();
  ASSERT_EQ(icon.size(), 64u * 64 * 4);
  const auto pixel = [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 64 + x) * 4;
    return std::vector<int>(icon.begin() + at, icon.begin() + at + 4);
  };
  const struct {
    int x, y;
    std::vector<int> rgba;
  } cases[] = {
      {32, 19, {0x44, 0xE1, 0xB6, 0xFF}},  // top diamond's centre
      {6, 19, {0x44, 0xE1, 0xB6, 0xFF}},   // its left corner: dx = 26
      {5, 19, {0x13, 0x1E, 0x33, 0xFF}},
      {32, 32, {0x44, 0xE1, 0xB6, 0xFF}},  // covered by the top diamond
      {32, 40, {0x35, 0xB0, 0x8E, 0xC7}},
      {32, 58, {0x26, 0x7E, 0x66, 0x8F}},
      {32, 59, {0x13, 0x1E, 0x33, 0xFF}},
      {0, 0, {0x13, 0x1E, 0x33, 0xFF}},
      {63, 63, {0x13, 0x1E, 0x33, 0xFF}},
  };
  // The lower diamonds keep their reduced alpha, 0xC7 and 0x8F, and are not blended with the navy.
  // At (32, 32) the top diamond wins over the one beneath it.
  for (const auto& c : cases) EXPECT_EQ(pixel(c.x, c.y), c.rgba) << c.x << "," << c.y;
}

}  // namespace
}  // namespace zelt::ui
