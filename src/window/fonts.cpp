/*
 * Turns text into code points the toolkit's atlas can draw, and rebuilds that atlas when glyphs
 * are missing. During a frame, drawable() maps each character or shaped glyph to a 16-bit code and
 * records those the font of that size lacks. Between frames, add_requested_glyphs() runs build(),
 * which finds a face for each recorded character, rasterises every size and copies in the glyphs
 * the toolkit cannot draw by itself. The recorded sets, the sources and the lent codes only grow,
 * so a code given out once keeps its meaning across rebuilds.
 */
#include "fonts.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include <imgui.h>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"
#include "kit.hpp"
#include "texts.hpp"

namespace zelt::ui {
namespace {

// Set at the end of the WindowFonts constructor and cleared by its destructor. The free functions
// at the end reach the fonts through it, so one instance at a time is expected.
WindowFonts* current_fonts = nullptr;

// The placeholder box, and the code points lent to characters the toolkit
// cannot name: the rest of the Private Use Area.
constexpr char16_t BOX_CODE = 0xE000;
// This range holds 6399 codes, shared by lent characters and shaped glyphs at all sizes together.
constexpr char16_t FIRST_LENT_CODE = 0xE001;
constexpr char16_t LAST_LENT_CODE = 0xF8FF;

bool control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }
// Characters of the Private Use Area need a lent code too, because their own code may already
// stand for something else here.
bool needs_lent_code(char32_t c) { return c > 0xFFFF || (c >= 0xE000 && c <= 0xF8FF); }

void add_text(std::set<char32_t>& set, std::string_view text) {
  for (char32_t c : utf8_to_code_points(text)) set.insert(c);
}

// Basic Latin, Latin-1, the Cyrillic block and every character of the
// window's own texts.
std::set<char32_t> first_characters() {
  std::set<char32_t> set;
  for (char32_t c = 0x20; c < 0x7F; ++c) set.insert(c);
  for (char32_t c = 0xA0; c <= 0xFF; ++c) set.insert(c);
  for (char32_t c = 0x400; c <= 0x4FF; ++c) set.insert(c);
  for (std::string_view t : SINGLE_TEXTS) add_text(set, t);
  for (const PageTexts& page : PAGE_TEXTS) {
    for (std::string_view t :
         {page.sidebar_item, page.title, page.subtitle, page.action, page.status_word}) {
      add_text(set, t);
    }
  }
  for (const LevelTexts& level : LEVEL_TEXTS) {
    add_text(set, level.button);
    add_text(set, level.hint);
  }
  return set;
}

// Sorted code points as the toolkit's zero-terminated list of ranges.
std::vector<ImWchar> as_ranges(const std::vector<char16_t>& codes) {
  std::vector<ImWchar> ranges;
  for (char16_t code : codes) {
    // Here back() is the end of the last range, which grows while codes follow one another. The
    // codes must come in ascending order, as they do from a std::set: 0x41, 0x42, 0x43, 0x61
    // becomes 0x41, 0x43, 0x61, 0x61, 0.
    if (!ranges.empty() && ranges.back() + 1 == code) {
      ranges.back() = code;
    } else {
      ranges.insert(ranges.end(), {code, code});
    }
  }
  ranges.push_back(0);
  return ranges;
}

// Sizes are compared exactly, and an unknown one falls back to the button-label size. That size
// must itself be in FONT_SIZES, or the index would lie past the end.
std::size_t size_index(float size) {
  const auto at = std::find(FONT_SIZES.begin(), FONT_SIZES.end(), size);
  if (at != FONT_SIZES.end()) return static_cast<std::size_t>(at - FONT_SIZES.begin());
  return static_cast<std::size_t>(
      std::find(FONT_SIZES.begin(), FONT_SIZES.end(), BUTTON_LABEL_SIZE) - FONT_SIZES.begin());
}

// A glyph of ours in the atlas: its rectangle is filled once the atlas is
// built. `top` is measured from the baseline.
struct OwnGlyph {
  int rect = 0;
  std::size_t font = 0;
  char16_t code = 0;
  GlyphBitmap bitmap;
};

// An outlined rectangle of about a capital letter's size.
GlyphBitmap box_bitmap(float pixels) {
  // At 15 pixels the box is 8 wide and 10 high with a margin of 1 on each side, so it advances by
  // 10, and its stroke is 1 pixel. The negative top puts its lower edge on the baseline. The
  // minimum sizes keep it visible at very small scales.
  GlyphBitmap box;
  box.width = std::max(3, static_cast<int>(std::lround(pixels * 0.5f)));
  box.height = std::max(4, static_cast<int>(std::lround(pixels * 0.68f)));
  box.left = std::round(pixels * 0.08f);
  box.top = static_cast<float>(-box.height);
  box.advance = static_cast<float>(box.width) + 2 * box.left;
  const int stroke = std::max(1, static_cast<int>(pixels / 15));
  box.coverage.assign(static_cast<std::size_t>(box.width * box.height), 0);
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      const bool edge =
          x < stroke || y < stroke || x >= box.width - stroke || y >= box.height - stroke;
      if (edge) box.coverage[static_cast<std::size_t>(y * box.width + x)] = 255;
    }
  }
  return box;
}

// Works only after the atlas is built, since a rectangle has no position before it is packed. The
// bitmap must have the size the rectangle was requested with.
void fill_rect_pixels(ImFontAtlas& atlas, const OwnGlyph& glyph) {
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  const ImFontAtlasCustomRect& rect = *atlas.GetCustomRectByIndex(glyph.rect);
  for (int y = 0; y < glyph.bitmap.height; ++y) {
    // The texture has one byte per pixel, so a step of its full width leads to the same column in
    // the next row.
    std::copy_n(glyph.bitmap.coverage.begin() + y * glyph.bitmap.width, glyph.bitmap.width,
                pixels + (rect.Y + y) * width + rect.X);
  }
}

}  // namespace

WindowFonts::WindowFonts(ImGuiIO& io, float scale, std::unique_ptr<SystemFonts> system)
    : io_(io), scale_(scale), system_(std::move(system)) {
  // Source 0 is the base of every font and the others are merged into it. Faces are referred to by
  // their index here, so new ones may only be appended.
  sources_ = {{embedded_font(), nullptr, 0},
              {embedded_fallback_font(), nullptr, 0},
              {embedded_script_font(), nullptr, 0}};
  wanted_.fill(first_characters());
  build();
  current_fonts = this;
}

// The fonts belong to the atlas, so clearing it leaves the default font pointer dangling until it
// is reset.
WindowFonts::~WindowFonts() {
  current_fonts = nullptr;
  io_.Fonts->Clear();
  io_.FontDefault = nullptr;
}

// The recorded characters are kept, so text already shown has its glyphs at the new scale at once.
// Pointers obtained from font() before this call are no longer valid.
void WindowFonts::set_scale(float scale) {
  scale_ = scale;
  build();
}

// To be called between frames: the rebuild destroys the fonts that a frame in progress would still
// be using.
bool WindowFonts::add_requested_glyphs() {
  if (!requested_) return false;
  requested_ = false;
  build();
  return true;
}

int WindowFonts::source_of(char32_t c) {
  // BOX is stored before the search, so a character that no face draws is looked for only once.
  // Later calls return the remembered answer.
  const auto [at, added] = source_index_.try_emplace(c, BOX);
  if (!added || control(c)) return at->second;
  for (std::size_t s = 0; s < sources_.size(); ++s) {
    if (face_draws(sources_[s].bytes, sources_[s].face, c)) return at->second = static_cast<int>(s);
  }
  const std::optional<FontFace> found = system_ ? system_->face_for(c) : std::nullopt;
  if (!found) return BOX;
  // The owner is stored beside the span so that the bytes stay alive as long as the source.
  // Appending may move the elements, so no reference into sources_ may be held across a call of
  // this method.
  sources_.push_back({*found->bytes, found->bytes, found->index});
  return at->second = static_cast<int>(sources_.size() - 1);
}

std::optional<char16_t> WindowFonts::next_lent_code() {
  // The two lists together count the codes handed out: with 2 lent characters and 3 shaped glyphs
  // the next is 0xE006. Both callers must append to their list whenever they take a code, or it
  // would be given out twice.
  const std::size_t next = FIRST_LENT_CODE + lent_.size() + shaped_.size();
  if (next > LAST_LENT_CODE) return std::nullopt;
  return static_cast<char16_t>(next);
}

char16_t WindowFonts::shown_code(char32_t c) {
  if (control(c)) return BOX_CODE;
  const auto source = source_index_.find(c);
  // Only remembered answers are used here. A character not yet looked up keeps its own or a lent
  // code, is found missing by drawable(), and turns into the box after the rebuild if no face
  // draws it.
  if (source != source_index_.end() && source->second == BOX) return BOX_CODE;
  if (!needs_lent_code(c)) return static_cast<char16_t>(c);
  // When the codes have run out, the entry stays at BOX_CODE and the character is shown as the box
  // from then on.
  const auto [at, added] = lent_code_.try_emplace(c, BOX_CODE);
  if (added) {
    if (const std::optional<char16_t> code = next_lent_code()) {
      at->second = *code;
      lent_.push_back(c);
    }
  }
  return at->second;
}

char16_t WindowFonts::shaped_code(const ShapedKey& key) {
  // The key includes the advance and the offsets, so one glyph placed in two ways takes two codes.
  const auto [at, added] = shaped_code_.try_emplace(key, BOX_CODE);
  if (added) {
    if (const std::optional<char16_t> code = next_lent_code()) {
      at->second = *code;
      // The size before the append is the index the key is about to get.
      shaped_of_code_[*code] = shaped_.size();
      shaped_.push_back(key);
    }
  }
  return at->second;
}

// A character beyond the Latin letters is drawn from the face of the one
// before it where that face has it, so that marks and joiners stay with
// their letters and a word in one face; Latin letters, digits and
// punctuation keep the window's own faces.
std::u32string WindowFonts::shaped(const std::u32string& text) {
  std::vector<int> faces_of;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    int source = control(c) ? BOX : source_of(c);
    // U+0300 is the first combining mark, so everything below it keeps the face source_of() chose.
    // A character before it that no face draws has no face to pass on.
    if (i > 0 && c >= 0x300 && faces_of.back() != ShapedGlyph::NO_FACE && !control(c)) {
      const Source& before = sources_[static_cast<std::size_t>(faces_of.back())];
      if (face_draws(before.bytes, before.face, c)) source = faces_of.back();
    }
    faces_of.push_back(source == BOX ? ShapedGlyph::NO_FACE : source);
  }
  std::vector<ShapingFace> faces;
  // Built after the loop above, which may have added sources. The order is that of sources_, so
  // the face index in a shaped glyph is also a source index.
  for (const Source& source : sources_) faces.push_back({source.bytes, source.face});
  std::u32string shown;
  for (const ShapedGlyph& glyph : shaper_.shape(text, faces_of, faces)) {
    shown.push_back(glyph.face == ShapedGlyph::NO_FACE ? BOX_CODE
                                                       : shaped_code({glyph.face, glyph.glyph}));
  }
  return shown;
}

std::string WindowFonts::drawable(std::string_view text, float size) {
  const std::size_t index = size_index(size);
  const ImFont* atlas_font = font(size);
  const std::u32string characters = utf8_to_code_points(text);
  if (needs_shaping(characters)) {
    const std::u32string shown = shaped(characters);
    for (char32_t code : shown) {
      // A code is requested only when it is new to the set. A glyph that could not be rendered
      // would otherwise cause a rebuild after every frame.
      if (code != BOX_CODE &&
          atlas_font->FindGlyphNoFallback(static_cast<ImWchar>(code)) == nullptr &&
          wanted_shaped_[index].insert(static_cast<char16_t>(code)).second) {
        requested_ = true;
      }
    }
    return code_points_to_utf8(shown);
  }
  std::u32string shown;
  for (char32_t c : characters) {
    const char16_t code = shown_code(c);
    shown.push_back(code);
    // The box is in every font, so a character shown as the box asks for nothing. The character
    // itself is recorded, not its code, because build() has to find its face.
    if (atlas_font->FindGlyphNoFallback(code) == nullptr && wanted_[index].insert(c).second) {
      requested_ = true;
    }
  }
  return code_points_to_utf8(shown);
}

// The atlas holds one font per entry of FONT_SIZES in the same order, since build() merges all
// further faces into the first. The pointer is valid until the next build.
ImFont* WindowFonts::font(float size) const {
  return io_.Fonts->Fonts[static_cast<int>(size_index(size))];
}

void WindowFonts::build() {
  ImFontAtlas& atlas = *io_.Fonts;
  atlas.Clear();
  // A deque leaves its elements in place as it grows, so the pointers handed to the atlas below
  // stay good.
  std::deque<std::vector<ImWchar>> ranges;  // read while the atlas is built
  std::vector<OwnGlyph> own;
  for (std::size_t i = 0; i < FONT_SIZES.size(); ++i) {
    const float pixels = FONT_SIZES[i] * scale_;
    // Looks up every source first, as that may append to sources_. The lists of codes below are
    // sized by it and would otherwise be too short.
    for (char32_t c : wanted_[i]) source_of(c);
    std::vector<std::vector<char16_t>> codes(sources_.size());
    std::vector<char32_t> lent;
    for (char32_t c : wanted_[i]) {
      const int s = source_of(c);
      if (s == BOX) continue;
      if (needs_lent_code(c)) {
        lent.push_back(c);
      } else {
        codes[static_cast<std::size_t>(s)].push_back(static_cast<char16_t>(c));
      }
    }
    ImFont* destination = nullptr;
    for (std::size_t s = 0; s < sources_.size(); ++s) {
      // The first source is added even without codes, because it creates the font the others merge
      // into.
      if (s > 0 && codes[s].empty()) continue;
      ranges.push_back(as_ranges(codes[s]));
      ImFontConfig config;
      config.FontDataOwnedByAtlas = false;  // the bytes outlive the atlas
      config.MergeMode = s > 0;             // merged glyphs never replace existing ones
      config.FontNo = sources_[s].face;
      // The atlas only reads the bytes; its interface takes them as mutable.
      ImFont* added = atlas.AddFontFromMemoryTTF(
          const_cast<unsigned char*>(sources_[s].bytes.data()),
          static_cast<int>(sources_[s].bytes.size()), pixels, &config, ranges.back().data());
      if (s == 0) destination = added;
    }
    own.push_back({0, i, BOX_CODE, box_bitmap(pixels)});
    for (char32_t c : lent) {
      const Source& source = sources_[static_cast<std::size_t>(source_of(c))];
      // A glyph that fails to render is left out, and its code then shows as the fallback space.
      if (std::optional<GlyphBitmap> bitmap = render_glyph(source.bytes, source.face, c, pixels)) {
        own.push_back({0, i, shown_code(c), std::move(*bitmap)});
      }
    }
    for (char16_t code : wanted_shaped_[i]) {
      const ShapedKey& key = shaped_[shaped_of_code_.at(code)];
      const Source& source = sources_[static_cast<std::size_t>(key.source)];
      if (std::optional<GlyphBitmap> bitmap =
              render_placed_glyph(source.bytes, source.face, key.glyph, pixels)) {
        // A blank glyph (a space, a joiner) still takes a rectangle in the
        // atlas: one empty pixel.
        if (bitmap->width == 0 || bitmap->height == 0) {
          bitmap->width = bitmap->height = 1;
          bitmap->coverage.assign(1, 0);
        }
        own.push_back({0, i, code, std::move(*bitmap)});
      }
    }
    for (OwnGlyph& glyph : own) {
      // The list also holds the glyphs of the sizes already done, which belong to other fonts.
      if (glyph.font != i) continue;
      glyph.rect = atlas.AddCustomRectFontGlyph(destination, glyph.code, glyph.bitmap.width,
                                                glyph.bitmap.height, glyph.bitmap.advance,
                                                {glyph.bitmap.left, glyph.bitmap.top});
    }
  }
  atlas.Build();
  for (ImFont* font : atlas.Fonts) {
    // A glyph not added yet shows as a space until the next frame.
    font->FallbackChar = ' ';
    // The lookup table is built again so that the fallback character just set takes effect.
    font->BuildLookupTable();
    // Size 15 at scale 2 is rasterised at 30 pixels, and the factor 0.5 brings it back to 15.
    font->Scale = 1 / scale_;  // the toolkit's own widgets measure in points
  }
  for (const OwnGlyph& glyph : own) {
    fill_rect_pixels(atlas, glyph);
    ImFont& font = *atlas.Fonts[static_cast<int>(glyph.font)];
    // The toolkit hands out its glyphs as const, but the shift has to be made here, as the ascent
    // is known only once the atlas is built. With an ascent of 12, a top of -10 becomes 2.
    auto* placed = const_cast<ImFontGlyph*>(font.FindGlyphNoFallback(glyph.code));
    if (placed == nullptr) continue;
    // Our glyphs' tops were measured from the baseline, the atlas's from
    // the top of the line.
    placed->Y0 += font.Ascent;
    placed->Y1 += font.Ascent;
  }
  // Clearing the atlas destroyed the former default font, so each build has to set it again.
  io_.FontDefault = atlas.Fonts[static_cast<int>(size_index(BUTTON_LABEL_SIZE))];
}

std::string drawable_text(std::string_view text, float size) {
  return current_fonts != nullptr ? current_fonts->drawable(text, size) : std::string(text);
}

// Without WindowFonts this is the toolkit's current font, whatever size was asked for.
ImFont* font_of_size(float size) {
  return current_fonts != nullptr ? current_fonts->font(size) : ImGui::GetFont();
}

}  // namespace zelt::ui
