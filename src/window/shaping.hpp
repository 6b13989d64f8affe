// Text in any script turned into glyphs as its reader expects them: the
// bidirectional algorithm (FriBidi) orders it, and each run of one face and
// one direction is shaped (HarfBuzz), so that Arabic letters join, Indic
// vowel signs move before their consonants and conjuncts form, and marks
// sit on their letters.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "truetype.hpp"

namespace zelt::ui {

// True when the text has a character that only shaping or reordering
// draws right: a combining mark, a right-to-left or complex script, a
// joiner or a directional mark. Other text is drawn character by character.
bool needs_shaping(std::u32string_view text);

// True when the text's first strong character is right-to-left.
bool right_to_left(std::u32string_view text);

// One face the shaper may use.
struct ShapingFace {
  std::span<const unsigned char> bytes;  // outlive the shaper
  int index = 0;
};

// A shaped glyph: the face that draws it (NO_FACE: no face draws the
// character), its index, advance and offset in that face's units, and the
// first code point of the text it stands for.
struct ShapedGlyph {
  static constexpr int NO_FACE = -1;
  int face = NO_FACE;
  PlacedGlyph glyph;
  std::size_t cluster = 0;
};

class Shaper {
 public:
  Shaper();
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;
  ~Shaper();

  // `faces_of[i]` names the face of `text[i]` among `faces`, or NO_FACE.
  // Returns the glyphs left to right as they appear on screen. Faces are
  // known by their place in `faces`, which only grows between calls.
  std::vector<ShapedGlyph> shape(std::u32string_view text, std::span<const int> faces_of,
                                 std::span<const ShapingFace> faces);

 private:
  struct Fonts;
  std::unique_ptr<Fonts> fonts_;
};

}  // namespace zelt::ui
