// Without a shaper every text is drawn character by character, in the
// order it is stored.
#include "shaping.hpp"

namespace zelt::ui {

bool needs_shaping(std::u32string_view) { return false; }

bool right_to_left(std::u32string_view) { return false; }

struct Shaper::Fonts {};

Shaper::Shaper() = default;
Shaper::~Shaper() = default;

std::vector<ShapedGlyph> Shaper::shape(std::u32string_view text, std::span<const int> faces_of,
                                       std::span<const ShapingFace>) {
  std::vector<ShapedGlyph> glyphs;
  for (std::size_t i = 0; i < text.size(); ++i) glyphs.push_back({faces_of[i], {}, i});
  return glyphs;
}

}  // namespace zelt::ui
