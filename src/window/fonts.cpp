#include "fonts.hpp"

#include <array>

#include <imgui.h>

#include "kit.hpp"
#include "texts.hpp"

namespace zelt::ui {
namespace {

// Every size of the text styles, smallest first.
constexpr std::array<float, 9> FONT_SIZES{12, 13, 14, 15, 16, 18, 19, 29, 30};

void add_texts(ImFontGlyphRangesBuilder& builder, std::string_view content) {
  builder.AddText(content.data(), content.data() + content.size());
}

ImVector<ImWchar> window_glyph_ranges(ImFontAtlas& atlas) {
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(atlas.GetGlyphRangesCyrillic());  // includes Basic Latin and Latin-1
  for (std::string_view t : SINGLE_TEXTS) add_texts(builder, t);
  for (const PageTexts& page : PAGE_TEXTS) {
    for (std::string_view t :
         {page.sidebar_item, page.title, page.subtitle, page.action, page.status_word}) {
      add_texts(builder, t);
    }
  }
  for (const LevelTexts& level : LEVEL_TEXTS) {
    add_texts(builder, level.button);
    add_texts(builder, level.hint);
  }
  ImVector<ImWchar> ranges;
  builder.BuildRanges(&ranges);
  return ranges;
}

// The atlas only reads the bytes; its interface takes them as mutable.
void add_font(ImFontAtlas& atlas, std::span<const unsigned char> bytes, float size,
              const ImWchar* ranges, bool merge) {
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the bytes live in the program image
  config.MergeMode = merge;             // merged glyphs never replace existing ones
  atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()),
                             static_cast<int>(bytes.size()), size, &config, ranges);
}

}  // namespace

void load_fonts(ImGuiIO& io) {
  ImFontAtlas& atlas = *io.Fonts;
  const ImVector<ImWchar> ranges = window_glyph_ranges(atlas);
  for (float size : FONT_SIZES) {
    add_font(atlas, embedded_font(), size, ranges.Data, false);
    add_font(atlas, embedded_fallback_font(), size, ranges.Data, true);
  }
  // The ranges are read while the atlas is built, so build it before they go.
  atlas.Build();
  io.FontDefault = font_of_size(BUTTON_LABEL_SIZE);
}

ImFont* font_of_size(float size) {
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    if (font->FontSize == size) return font;
  }
  return ImGui::GetFont();
}

}  // namespace zelt::ui
