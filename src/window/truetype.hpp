// Font files read through the TrueType rasteriser that the toolkit uses:
// which characters a face draws, and one glyph's coverage bitmap.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zelt::ui {

// A font file's bytes, shared by every face and atlas entry drawn from it.
using FontBytes = std::shared_ptr<const std::vector<unsigned char>>;

// One face of a font file or collection.
struct FontFace {
  FontBytes bytes;
  int index = 0;
  friend bool operator==(const FontFace&, const FontFace&) = default;
};

// The whole file, or none when it cannot be read or holds no face the
// rasteriser can read.
FontBytes read_font_file(const std::filesystem::path& path);

// The number of faces in the bytes: 1 for a plain font file, the count of
// a collection, 0 for anything the rasteriser cannot read.
int face_count(std::span<const unsigned char> bytes);

// True when the face has an outline for the character, or an empty glyph
// for a blank one such as a space or a joiner. A face of colour bitmaps
// only draws nothing here.
bool face_draws(std::span<const unsigned char> bytes, int face, char32_t c);

// One character's glyph at a pixel height, as the toolkit sizes its fonts:
// coverage bytes row by row, the offset of its top-left corner from the pen
// on the baseline, and the pen's advance.
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  float left = 0;
  float top = 0;
  float advance = 0;
  std::vector<unsigned char> coverage;
};
std::optional<GlyphBitmap> render_glyph(std::span<const unsigned char> bytes, int face, char32_t c,
                                        float pixel_height);

// The same for a glyph named by its index in the face, as a shaper names
// it, with its advance and offset given in font units (y upwards) and
// turned into pixels at that height.
struct PlacedGlyph {
  unsigned index = 0;
  int advance = 0;
  int x_offset = 0;
  int y_offset = 0;
};
std::optional<GlyphBitmap> render_placed_glyph(std::span<const unsigned char> bytes, int face,
                                               const PlacedGlyph& glyph, float pixel_height);

}  // namespace zelt::ui
