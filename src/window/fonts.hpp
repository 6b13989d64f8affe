// The window's fonts: one per size of the text styles, rasterised at the
// display's pixels per point, with glyphs added as new characters appear.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shaping.hpp"
#include "system_fonts.hpp"

struct ImFont;
struct ImGuiIO;

namespace zelt::ui {

// The bytes of the embedded font files (generated at build time): the
// window's typeface, the face that supplies the few characters it lacks, and
// the face for the rest of the Latin, Greek and Cyrillic blocks.
std::span<const unsigned char> embedded_font();
std::span<const unsigned char> embedded_fallback_font();
std::span<const unsigned char> embedded_script_font();

// Every size of the text styles, smallest first.
inline constexpr std::array<float, 9> FONT_SIZES{12, 13, 14, 15, 16, 18, 19, 29, 30};

// The fonts in the toolkit's atlas. The atlas starts with the characters of
// the window's own texts. Any other character that is drawn gets its glyph
// between two frames: from the embedded faces, else from a system font that
// draws it, else a placeholder box; never the replacement character.
//
// While it lives, drawable_text() and font_of_size() work through it, and
// the button-label size is the toolkit's default font. The toolkit context
// must outlive it.
class WindowFonts {
 public:
  // `scale` is the display's pixels per point; `system` is asked only for
  // characters the embedded faces lack.
  WindowFonts(ImGuiIO& io, float scale, std::unique_ptr<SystemFonts> system);
  WindowFonts(const WindowFonts&) = delete;
  WindowFonts& operator=(const WindowFonts&) = delete;
  ~WindowFonts();

  float scale() const { return scale_; }
  // Rasterises every font anew at another number of pixels per point.
  void set_scale(float scale);

  // Builds the atlas again when drawing asked for a glyph it lacks. True
  // when it did: the atlas texture must then be uploaded again, and the next
  // frame shows the new glyphs.
  bool add_requested_glyphs();

  // See the free functions below.
  std::string drawable(std::string_view text, float size);
  ImFont* font(float size) const;

 private:
  struct Source {
    std::span<const unsigned char> bytes;
    FontBytes owner;  // empty for the embedded faces, which live in the program image
    int face = 0;
  };
  static constexpr int BOX = -1;  // the source of a character no face draws

  // A glyph as shaped from one source, at every size.
  struct ShapedKey {
    int source = 0;
    PlacedGlyph glyph;
    friend bool operator<(const ShapedKey& a, const ShapedKey& b) {
      return std::tie(a.source, a.glyph.index, a.glyph.advance, a.glyph.x_offset,
                      a.glyph.y_offset) <
             std::tie(b.source, b.glyph.index, b.glyph.advance, b.glyph.x_offset, b.glyph.y_offset);
    }
  };

  int source_of(char32_t c);
  char16_t shown_code(char32_t c);
  std::optional<char16_t> next_lent_code();
  std::u32string shaped(const std::u32string& text);
  char16_t shaped_code(const ShapedKey& key);
  void build();

  ImGuiIO& io_;
  float scale_;
  std::unique_ptr<SystemFonts> system_;
  std::vector<Source> sources_;  // the embedded faces first, then the system's in use
  std::unordered_map<char32_t, int> source_index_;
  // Per size, every character drawn at it so far; the atlas holds exactly these.
  std::array<std::set<char32_t>, FONT_SIZES.size()> wanted_;
  bool requested_ = false;
  // The characters outside the Basic Multilingual Plane and in the Private
  // Use Area, which the toolkit cannot name itself, drawn under code points
  // of the Private Use Area lent to them in order of appearance.
  std::vector<char32_t> lent_;
  std::unordered_map<char32_t, char16_t> lent_code_;
  // Shaped glyphs, drawn under lent code points too, and per size the ones
  // drawn at it so far.
  Shaper shaper_;
  std::vector<ShapedKey> shaped_;
  std::map<ShapedKey, char16_t> shaped_code_;
  std::unordered_map<char16_t, std::size_t> shaped_of_code_;
  std::array<std::set<char16_t>, FONT_SIZES.size()> wanted_shaped_;
};

// The text as the atlas draws it: each character lent a code point drawn
// under that one, each character no face draws as the placeholder box. A
// character the atlas of that size lacks is asked for, to be added before
// the next frame. Without WindowFonts the text is returned as it is.
std::string drawable_text(std::string_view text, float size);

// The font of that size; the default font for a size not loaded.
ImFont* font_of_size(float size);

}  // namespace zelt::ui
