#include "fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "kit.hpp"
#include "texts.hpp"

namespace zelt::ui {
namespace {

// Characters the atlas would draw with its fallback glyph.
std::string missing_glyphs(const ImFont& font, std::string_view text) {
  std::string missing;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, at, end);
    if (c != ' ' && font.FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) {
      missing.append(at, static_cast<std::size_t>(length));
    }
    at += length;
  }
  return missing;
}

TEST(Fonts, EverySizeHasAGlyphForEveryCharacterOfTheTexts) {
  ImGui::CreateContext();
  load_fonts(ImGui::GetIO());
  std::vector<std::string_view> texts(SINGLE_TEXTS.begin(), SINGLE_TEXTS.end());
  for (const PageTexts& page : PAGE_TEXTS) {
    texts.insert(texts.end(), {page.sidebar_item, page.title, page.subtitle, page.action,
                               page.status_word});
  }
  for (const LevelTexts& level : LEVEL_TEXTS) texts.insert(texts.end(), {level.button, level.hint});
  texts.push_back("ЁёЇїІіЄєҐґ → • × № « » — AZaz09");
  for (float size : {12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 18.0f, 19.0f, 29.0f, 30.0f}) {
    const ImFont& font = *font_of_size(size);
    EXPECT_EQ(font.FontSize, size);
    for (std::string_view text : texts) EXPECT_EQ(missing_glyphs(font, text), "") << text;
  }
  EXPECT_EQ(ImGui::GetIO().FontDefault->FontSize, BUTTON_LABEL_SIZE);
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace zelt::ui
