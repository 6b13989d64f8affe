/*
 * Turns a string of code points into positioned glyphs in screen order. Embedding levels are
 * computed over the whole text, which is then cut into runs wherever the level or the face
 * changes; each run gets its glyphs left to right, and the runs are put in visual order and
 * joined. HarfBuzz fonts are kept between calls by face index, so a face must keep its index for
 * as long as the Shaper lives.
 */
#include "shaping.hpp"

#include <algorithm>
#include <cstdint>

#include <fribidi.h>
#include <hb.h>

namespace zelt::ui {
namespace {

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Whole blocks are tested, not single properties: a precomposed 0x00E9 is not matched, but a plain
// e followed by 0x0301 is, through its second code point.
bool shaped_character(char32_t c) {
  return in(c, 0x0300, 0x036F) || in(c, 0x0483, 0x0489) || in(c, 0x0590, 0x08FF) ||
         in(c, 0x0900, 0x0DFF) || in(c, 0x0E00, 0x0FFF) || in(c, 0x1000, 0x109F) ||
         in(c, 0x1780, 0x17FF) || in(c, 0x1AB0, 0x1AFF) || in(c, 0x1DC0, 0x1DFF) ||
         in(c, 0x200C, 0x200F) || in(c, 0x202A, 0x202E) || in(c, 0x2066, 0x2069) ||
         in(c, 0x20D0, 0x20FF) || in(c, 0xFB1D, 0xFDFF) || in(c, 0xFE20, 0xFE2F) ||
         in(c, 0xFE70, 0xFEFF) || in(c, 0x10800, 0x10FFF) || in(c, 0x1E800, 0x1EFFF);
}

// Both types are 32 bits wide, so the text is viewed in place without a copy. Nothing marks its
// end, so the length must be passed along with it.
const FriBidiChar* as_fribidi(std::u32string_view text) {
  return reinterpret_cast<const FriBidiChar*>(text.data());
}

// A run of one embedding level and one face, in logical order.
struct Run {
  std::size_t begin = 0;
  std::size_t end = 0;
  FriBidiLevel level = 0;
  int face = ShapedGlyph::NO_FACE;
  std::vector<ShapedGlyph> glyphs;  // left to right
};

// The runs in the order they appear on screen: from the highest level down
// to the lowest odd one, every stretch of runs at that level or above is
// reversed.
void reorder(std::vector<Run>& runs) {
  if (runs.empty()) return;
  int highest = 0;
  // Without an odd level this stays above the highest one, and the loop below leaves the runs as
  // they are.
  int lowest_odd = 256;  // above any level
  for (const Run& run : runs) {
    highest = std::max<int>(highest, run.level);
    if (run.level % 2 == 1) lowest_odd = std::min<int>(lowest_odd, run.level);
  }
  // Runs A B C D E at levels 0 1 2 1 0: level 2 reverses C alone, level 1 turns B C D into D C B,
  // giving A D C B E.
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (auto at = runs.begin(); at != runs.end();) {
      if (at->level < level) {
        ++at;
        continue;
      }
      auto end = std::find_if(at, runs.end(), [&](const Run& r) { return r.level < level; });
      std::reverse(at, end);
      at = end;
    }
  }
}

}  // namespace

bool needs_shaping(std::u32string_view text) { return std::ranges::any_of(text, shaped_character); }

// Digits and punctuation are not strong and are passed over; text with no strong character, or
// none at all, counts as left-to-right.
bool right_to_left(std::u32string_view text) {
  for (char32_t c : text) {
    const FriBidiCharType type = fribidi_get_bidi_type(c);
    if (FRIBIDI_IS_STRONG(type)) return FRIBIDI_IS_RTL(type);
  }
  return false;
}

// A HarfBuzz font per face, made when first used; its scale is the face's
// units per em, so that positions come in font units.
struct Shaper::Fonts {
  std::vector<hb_font_t*> fonts;
  ~Fonts() {
    for (hb_font_t* font : fonts) hb_font_destroy(font);
  }
  hb_font_t* of(int face, std::span<const ShapingFace> faces) {
    // Fills every place up to the wanted one, so that a font's place equals its face's index:
    // asking for face 2 first also makes 0 and 1. The face must be a valid index into the span,
    // not NO_FACE.
    while (fonts.size() <= static_cast<std::size_t>(face)) {
      const ShapingFace& source = faces[fonts.size()];
      // The blob points at the face's bytes without copying them.
      hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(source.bytes.data()),
                                       static_cast<unsigned>(source.bytes.size()),
                                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(source.index));
      hb_font_t* font = hb_font_create(hb_face);
      const int units = static_cast<int>(hb_face_get_upem(hb_face));
      hb_font_set_scale(font, units, units);
      // The font holds its own reference to the face, and the face to the blob, so destroying the
      // font later releases all three.
      hb_face_destroy(hb_face);
      hb_blob_destroy(blob);
      fonts.push_back(font);
    }
    return fonts[static_cast<std::size_t>(face)];
  }
};

Shaper::Shaper() : fonts_(std::make_unique<Fonts>()) {}
Shaper::~Shaper() = default;

std::vector<ShapedGlyph> Shaper::shape(std::u32string_view text, std::span<const int> faces_of,
                                       std::span<const ShapingFace> faces) {
  const auto length = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  fribidi_get_bidi_types(as_fribidi(text), length, types.data());
  fribidi_get_bracket_types(as_fribidi(text), length, types.data(), brackets.data());
  // Neutral: the base direction is taken from the text's first strong character.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                          levels.data()) == 0) {
    std::fill(levels.begin(), levels.end(), FriBidiLevel{0});
  }
  std::vector<Run> runs;
  // Levels 0 0 1 1 with faces 0 0 0 1 give the runs [0,2), [2,3) and [3,4).
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (runs.empty() || runs.back().level != levels[i] || runs.back().face != faces_of[i]) {
      runs.push_back({i, i, levels[i], faces_of[i], {}});
    }
    runs.back().end = i + 1;
  }
  hb_buffer_t* buffer = hb_buffer_create();
  for (Run& run : runs) {
    if (run.face == ShapedGlyph::NO_FACE) {
      for (std::size_t i = run.begin; i < run.end; ++i) run.glyphs.push_back({run.face, {}, i});
      // HarfBuzz returns right-to-left runs already in visual order; these placeholders must be
      // reversed by hand.
      if (run.level % 2 == 1) std::reverse(run.glyphs.begin(), run.glyphs.end());
      continue;
    }
    // Also drops the previous run's script and language, which the guess below would otherwise
    // keep.
    hb_buffer_reset(buffer);
    // The whole text as context, so that letters join across runs.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(run.begin),
                        static_cast<int>(run.end - run.begin));
    hb_buffer_set_direction(buffer, run.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Fills in only what is unset, so the direction taken from the level stays.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(fonts_->of(run.face, faces), buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    // After shaping, codepoint holds a glyph index, and cluster counts from the start of the whole
    // text, not of the run.
    for (unsigned g = 0; g < count; ++g) {
      run.glyphs.push_back(
          {run.face,
           {info[g].codepoint, position[g].x_advance, position[g].x_offset, position[g].y_offset},
           info[g].cluster});
    }
  }
  hb_buffer_destroy(buffer);
  reorder(runs);
  std::vector<ShapedGlyph> glyphs;
  for (const Run& run : runs) glyphs.insert(glyphs.end(), run.glyphs.begin(), run.glyphs.end());
  return glyphs;
}

}  // namespace zelt::ui
