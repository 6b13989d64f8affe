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

}  // namespace zelt::ui
