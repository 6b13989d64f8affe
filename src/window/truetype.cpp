/*
 * Turns raw font bytes into yes-or-no answers about characters and into coverage bitmaps. The
 * byte-level functions keep no state: each question parses the face afresh through open_face,
 * which rests on face_count for the valid range of indexes. Both render functions then share
 * rasterise, one starting from a character, the other from a glyph index that is already known.
 */
#include "truetype.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

// A private copy of the rasteriser, so that no symbol of it clashes with the
// toolkit's own.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

namespace zelt::ui {
namespace {

// The returned info points into `bytes` rather than copying them, so the bytes must outlive it.
std::optional<stbtt_fontinfo> open_face(std::span<const unsigned char> bytes, int face) {
  if (face < 0 || face >= face_count(bytes)) return std::nullopt;
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), face);
  stbtt_fontinfo info;
  if (offset < 0 || stbtt_InitFont(&info, bytes.data(), offset) == 0) return std::nullopt;
  return info;
}

// Characters whose glyph is empty in every font.
bool blank(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
}

// The glyph's coverage at a pixel height, as the toolkit sizes its fonts.
GlyphBitmap rasterise(const stbtt_fontinfo& font, int glyph, float pixel_height) {
  const stbtt_fontinfo* info = &font;
  // The scale maps ascent minus descent to the pixel height: with ascent 1900, descent -500 and
  // height 24 it is 24 / 2400 = 0.01.
  const float scale = stbtt_ScaleForPixelHeight(info, pixel_height);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(info, glyph, scale, scale, &x0, &y0, &x1, &y1);
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(info, glyph, &advance, &bearing);
  GlyphBitmap bitmap;
  // The box has y growing downwards from the baseline, so y0 is negative for a glyph that rises
  // above it. A space has an empty box: no coverage, but still an advance.
  bitmap.width = std::max(0, x1 - x0);
  bitmap.height = std::max(0, y1 - y0);
  bitmap.left = static_cast<float>(x0);
  bitmap.top = static_cast<float>(y0);
  bitmap.advance = static_cast<float>(advance) * scale;
  bitmap.coverage.resize(static_cast<std::size_t>(bitmap.width) *
                         static_cast<std::size_t>(bitmap.height));
  if (!bitmap.coverage.empty()) {
    // The stride equals the width, so rows follow one another without padding.
    stbtt_MakeGlyphBitmap(info, bitmap.coverage.data(), bitmap.width, bitmap.height, bitmap.width,
                          scale, scale, glyph);
  }
  return bitmap;
}

}  // namespace

FontBytes read_font_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return nullptr;
  auto bytes = std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(file),
                                                            std::istreambuf_iterator<char>());
  if (file.bad() || face_count(*bytes) == 0) return nullptr;
  return bytes;
}

int face_count(std::span<const unsigned char> bytes) {
  // The rasteriser reads a font's tables wherever its header points; a file
  // too short for a header is no font.
  if (bytes.size() < 12) return 0;
  // A collection's count is read as a signed number and may come out negative; as 0 it makes
  // open_face refuse every index.
  return std::max(0, stbtt_GetNumberOfFonts(bytes.data()));
}

bool face_draws(std::span<const unsigned char> bytes, int face, char32_t c) {
  std::optional<stbtt_fontinfo> info = open_face(bytes, face);
  if (!info) return false;
  const int glyph = stbtt_FindGlyphIndex(&*info, static_cast<int>(c));
  // Glyph 0 is the font's missing-character box, so it counts as not found.
  if (glyph == 0) return false;
  return blank(c) || stbtt_IsGlyphEmpty(&*info, glyph) == 0;
}

std::optional<GlyphBitmap> render_glyph(std::span<const unsigned char> bytes, int face, char32_t c,
                                        float pixel_height) {
  std::optional<stbtt_fontinfo> info = open_face(bytes, face);
  if (!info) return std::nullopt;
  const int glyph = stbtt_FindGlyphIndex(&*info, static_cast<int>(c));
  if (glyph == 0) return std::nullopt;
  return rasterise(*info, glyph, pixel_height);
}

std::optional<GlyphBitmap> render_placed_glyph(std::span<const unsigned char> bytes, int face,
                                               const PlacedGlyph& glyph, float pixel_height) {
  std::optional<stbtt_fontinfo> info = open_face(bytes, face);
  if (!info) return std::nullopt;
  GlyphBitmap bitmap = rasterise(*info, static_cast<int>(glyph.index), pixel_height);
  const float scale = stbtt_ScaleForPixelHeight(&*info, pixel_height);
  // The caller's advance replaces the glyph's own, which rasterise filled in.
  bitmap.advance = static_cast<float>(glyph.advance) * scale;
  bitmap.left += static_cast<float>(glyph.x_offset) * scale;
  // Font units grow upwards and bitmap rows downwards, hence the minus: at scale 0.01 a y_offset
  // of 200 lifts the glyph by 2 pixels.
  bitmap.top -= static_cast<float>(glyph.y_offset) * scale;
  return bitmap;
}

}  // namespace zelt::ui
