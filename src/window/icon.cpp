/*
 * Computes the icon pixel by pixel: each one is tested against three shapes and falls back to the
 * background. Other sizes are resampled from that drawing, which is built anew on every call. No
 * state is kept between calls.
 */
#include "icon.hpp"

#include <array>
#include <cstdlib>

namespace zelt::ui {
namespace {

struct Diamond {
  int centre_y;
  std::array<std::uint8_t, 4> rgba;
};

// Top first: the first diamond that holds a pixel decides it, so the upper
// diamonds cover the lower, fainter ones.
constexpr std::array<Diamond, 3> DIAMONDS{{
    {19, {0x44, 0xE1, 0xB6, 0xFF}},
    {32, {0x35, 0xB0, 0x8E, 0xC7}},
    {45, {0x26, 0x7E, 0x66, 0x8F}},
}};
constexpr std::array<std::uint8_t, 4> BACKGROUND{0x13, 0x1E, 0x33, 0xFF};
constexpr int HALF_WIDTH = 26;

std::array<std::uint8_t, 4> pixel(int x, int y) {
  const int dx = x < 32 ? 32 - x : x - 32;
  for (const Diamond& diamond : DIAMONDS) {
    // Vertical distance counts double, so a diamond reaches 26 pixels sideways but 13 up or down.
    // Pixel (32, 32) gives 0 + 2 * 13 = 26 for the first diamond and takes its colour, although it
    // is the second one's centre.
    if (dx + 2 * std::abs(y - diamond.centre_y) <= HALF_WIDTH) return diamond.rgba;
  }
  return BACKGROUND;
}

}  // namespace

std::vector<std::uint8_t> make_window_icon() {
  std::vector<std::uint8_t> image;
  image.reserve(ICON_SIZE * ICON_SIZE * 4);
  for (int y = 0; y < ICON_SIZE; ++y) {
    for (int x = 0; x < ICON_SIZE; ++x) {
      const std::array<std::uint8_t, 4> rgba = pixel(x, y);
      image.insert(image.end(), rgba.begin(), rgba.end());
    }
  }
  return image;
}

std::vector<std::uint8_t> make_window_icon(int size) {
  const std::vector<std::uint8_t> source = make_window_icon();
  constexpr int from = ICON_SIZE;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
  // Source pixels averaged along each axis: 4 for size 16, 2 for 24, 1 for 48. Rounding down keeps
  // blocks inside the source: at 24 the last one covers columns 61 and 62. The size must be
  // positive, as it divides.
  const int span = from > size ? from / size : 1;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int dy = 0; dy < span; ++dy) {
          for (int dx = 0; dx < span; ++dx) {
            const int sx = x * from / size + dx;
            const int sy = y * from / size + dy;
            sum += source[(static_cast<std::size_t>(sy) * from + sx) * 4 + c];
          }
        }
        out[(static_cast<std::size_t>(y) * size + x) * 4 + c] =
            static_cast<std::uint8_t>(sum / (span * span));
      }
    }
  }
  return out;
}

}  // namespace zelt::ui
