// The window's one typeface, compiled into the program, at every size the
// text styles use.
#pragma once

#include <span>

struct ImFont;
struct ImGuiIO;

namespace zelt::ui {

// The bytes of the embedded font files (generated at build time): the
// window's typeface, and the face that supplies the characters it lacks.
std::span<const unsigned char> embedded_font();
std::span<const unsigned char> embedded_fallback_font();

// Adds the font once per size in use, with glyphs for Latin, Cyrillic and
// every character of the window's texts, builds the atlas and makes the
// button-label size the default font.
void load_fonts(ImGuiIO& io);

// The loaded font of that size; the default font for a size not loaded.
ImFont* font_of_size(float size);

}  // namespace zelt::ui
