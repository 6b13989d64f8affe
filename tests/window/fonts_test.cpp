#include "fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "engine/text/utf16.hpp"
#include "kit.hpp"
#include "texts.hpp"
#include "zelt/text.hpp"

namespace zelt::ui {
namespace {

// Folders of Debian's font packages that the build installs.
const std::filesystem::path CJK_FONTS = ZELT_TEST_CJK_FONT_DIR;
const std::filesystem::path DEJAVU_FONTS = ZELT_TEST_DEJAVU_FONT_DIR;

// Characters the atlas lacks: they would be drawn as blanks.
std::u32string missing_glyphs(const ImFont& font, std::string_view drawable) {
  std::u32string missing;
  for (char32_t c : utf8_to_code_points(drawable)) {
    if (c != ' ' && font.FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) missing += c;
  }
  return missing;
}

// A system that has no font at all.
struct NoFonts final : SystemFonts {
  std::vector<char32_t> asked;
  std::optional<FontFace> face_for(char32_t c) override {
    asked.push_back(c);
    return std::nullopt;
  }
};

class Fonts : public ::testing::Test {
 protected:
  Fonts() { ImGui::CreateContext(); }
  ~Fonts() override {
    fonts.reset();
    ImGui::DestroyContext();
  }
  void load(float scale, std::unique_ptr<SystemFonts> system) {
    fonts.emplace(ImGui::GetIO(), scale, std::move(system));
  }
  // The text as it is drawn once the glyphs it asked for are in the atlas.
  std::string drawn(std::string_view text, float size = 15) {
    drawable_text(text, size);
    fonts->add_requested_glyphs();
    return drawable_text(text, size);
  }
  std::optional<WindowFonts> fonts;
};

TEST_F(Fonts, EverySizeHasAGlyphForEveryCharacterOfTheTexts) {
  load(1, std::make_unique<NoFonts>());
  std::vector<std::string_view> texts(SINGLE_TEXTS.begin(), SINGLE_TEXTS.end());
  for (const PageTexts& page : PAGE_TEXTS) {
    texts.insert(texts.end(),
                 {page.sidebar_item, page.title, page.subtitle, page.action, page.status_word});
  }
  for (const LevelTexts& level : LEVEL_TEXTS) texts.insert(texts.end(), {level.button, level.hint});
  texts.push_back("ЁёЇїІіЄєҐґ → • × № « » — … AZaz09");
  for (float size : FONT_SIZES) {
    const ImFont& font = *font_of_size(size);
    for (std::string_view text : texts) {
      EXPECT_EQ(missing_glyphs(font, drawable_text(text, size)), U"") << text << " at " << size;
    }
  }
  EXPECT_FALSE(fonts->add_requested_glyphs());  // nothing was missing
}

TEST_F(Fonts, EveryTextStyleHasAFontOfItsOwnSize) {
  load(1, std::make_unique<NoFonts>());
  const struct {
    const char* name;
    float style_size;
    float font_size;
  } styles[] = {
      {"brand", BRAND_STYLE.size, 29},
      {"section label", SECTION_LABEL_STYLE.size, 12},
      {"version", VERSION_STYLE.size, 14},
      {"footer", FOOTER_STYLE.size, 13},
      {"page title", PAGE_TITLE_STYLE.size, 30},
      {"page subtitle", PAGE_SUBTITLE_STYLE.size, 15},
      {"prompt", PROMPT_STYLE.size, 19},
      {"button label", BUTTON_LABEL_SIZE, 15},
      {"row name", ROW_NAME_STYLE.size, 15},
      {"row size", ROW_SIZE_STYLE.size, 14},
      {"heading", HEADING_STYLE.size, 16},
      {"level hint", LEVEL_HINT_STYLE.size, 14},
      {"page hint", PAGE_HINT_STYLE.size, 15},
      {"stage", STAGE_STYLE.size, 14},
      {"error", ERROR_STYLE.size, 15},
      {"report summary", REPORT_SUMMARY_STYLE.size, 16},
      {"result path", RESULT_PATH_STYLE.size, 13},
      {"count line", COUNT_LINE_STYLE.size, 15},
      {"result line", RESULT_LINE_STYLE.size, 15},
      {"percentage", PERCENTAGE_STYLE.size, 18},
  };
  for (const auto& style : styles) {
    EXPECT_EQ(font_of_size(style.style_size)->FontSize, style.font_size) << style.name;
  }
  // The toolkit's own widgets draw with the button label's font, and so
  // does a size that no style has.
  EXPECT_EQ(ImGui::GetIO().FontDefault->FontSize, 15);
  EXPECT_EQ(font_of_size(17)->FontSize, 15);
}

// Every letter of the Latin, Greek and Cyrillic blocks comes from the
// embedded faces, without a system font. Left out: the Coptic letters of
// the Greek and Coptic block and the newest Latin Extended-D letters.
TEST_F(Fonts, EmbeddedFacesDrawTheLatinGreekAndCyrillicBlocks) {
  auto system = std::make_unique<NoFonts>();
  const NoFonts& asked = *system;
  load(1, std::move(system));
  const std::vector<std::pair<char32_t, char32_t>> blocks = {
      {0x0021, 0x007E}, {0x00A1, 0x00FF}, {0x0100, 0x017F}, {0x0180, 0x024F},  // Latin
      {0x0250, 0x02AF}, {0x1E00, 0x1EFF}, {0x2C60, 0x2C7F}, {0xA722, 0xA7BF}, {0xAB30, 0xAB6B},
      {0x0370, 0x0377}, {0x037A, 0x037F}, {0x0384, 0x038A}, {0x038C, 0x038C},  // Greek
      {0x038E, 0x03A1}, {0x03A3, 0x03E1}, {0x03F0, 0x03FF}, {0x1F00, 0x1F15}, {0x1F18, 0x1F1D},
      {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B},
      {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FC4}, {0x1FC6, 0x1FD3},
      {0x1FD6, 0x1FDB}, {0x1FDD, 0x1FEF}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFE}, {0x0400, 0x052F},
      {0x1C80, 0x1C88}, {0x2DE0, 0x2DFF}, {0xA640, 0xA69F},  // Cyrillic
  };
  std::u32string all;
  for (const auto& [first, last] : blocks) {
    for (char32_t c = first; c <= last; ++c) all += c;
  }
  const std::string text = code_points_to_utf8(all);
  EXPECT_EQ(missing_glyphs(*font_of_size(15), drawn(text)), U"");
  // Not one placeholder box; the combining marks among them are shaped,
  // the rest drawn as they are.
  EXPECT_EQ(drawn(text).find("\uE000"), std::string::npos);
  EXPECT_TRUE(asked.asked.empty());
}

TEST_F(Fonts, NamesInOtherScriptsGetGlyphsFromASystemFontBetweenFrames) {
  load(1, make_folder_fonts(CJK_FONTS, {}));
  const std::string name = "Łódź_中文_ᚠᚢ.txt";
  // The first frame lacks the Chinese letters and draws them as blanks...
  EXPECT_EQ(drawable_text(name, 15), name);
  const ImFont* font = font_of_size(15);
  EXPECT_EQ(font->FindGlyphNoFallback(U'中'), nullptr);
  EXPECT_EQ(font->GetCharAdvance(U'中'), font->GetCharAdvance(' '));
  // ...the atlas is built again between frames, and the next one has them.
  EXPECT_TRUE(fonts->add_requested_glyphs());
  EXPECT_FALSE(fonts->add_requested_glyphs());
  font = font_of_size(15);
  const ImFontGlyph* zhong = font->FindGlyphNoFallback(U'中');
  ASSERT_NE(zhong, nullptr);
  EXPECT_TRUE(zhong->Visible);
  EXPECT_NEAR(zhong->AdvanceX, 12.8f, 0.5f);  // the face's full width at 15 pixels
  // Only that size asked for them.
  EXPECT_EQ(font_of_size(14)->FindGlyphNoFallback(U'中'), nullptr);
  // The folder has no runes: those letters are placeholder boxes.
  EXPECT_EQ(drawable_text(name, 15), "Łódź_中文_\uE000\uE000.txt");
  const ImFontGlyph* box = font->FindGlyphNoFallback(0xE000);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->Visible);
  EXPECT_GT(box->AdvanceX, 5);
}

TEST_F(Fonts, CharactersBeyondTheToolkitsRangeAreDrawnUnderLentCodePoints) {
  load(1, make_folder_fonts(DEJAVU_FONTS, {"DejaVuSans.ttf"}));
  // U+1D538 MATHEMATICAL DOUBLE-STRUCK CAPITAL A, a private-use character
  // that no face draws, an emoji that DejaVu Sans draws in outline and a
  // control character, which is always a box.
  const std::string name = "\U0001D538\uE000_\U0001F600\x07.txt";
  EXPECT_EQ(drawn(name), "\uE001\uE000_\uE003\uE000.txt");
  for (ImWchar lent : {0xE001, 0xE003}) {
    const ImFontGlyph* glyph = font_of_size(15)->FindGlyphNoFallback(lent);
    ASSERT_NE(glyph, nullptr);
    EXPECT_TRUE(glyph->Visible);
    EXPECT_GT(glyph->AdvanceX, 5);
  }
  const ImFontGlyph* a = font_of_size(15)->FindGlyphNoFallback(0xE001);
  // The glyph sits on the baseline like the letters around it.
  const ImFontGlyph* latin = font_of_size(15)->FindGlyphNoFallback('A');
  EXPECT_NEAR(a->Y1, latin->Y1, 1.5f);
  EXPECT_EQ(drawn("\U0001D538"), "\uE001");  // the same code point each time
}

TEST_F(Fonts, FontsAreRasterisedAtTheContentScale) {
  load(2, std::make_unique<NoFonts>());
  const ImFont* font = font_of_size(15);
  EXPECT_EQ(font->FontSize, 30);
  EXPECT_EQ(font->Scale, 0.5f);  // the toolkit's widgets still measure in points
  const float h_height = font->FindGlyphNoFallback('H')->Y1 - font->FindGlyphNoFallback('H')->Y0;
  fonts->set_scale(1);
  const ImFontGlyph* h = font_of_size(15)->FindGlyphNoFallback('H');
  EXPECT_NEAR(h_height, 2 * (h->Y1 - h->Y0), 2);
  fonts->set_scale(1.5f);
  EXPECT_EQ(font_of_size(30)->FontSize, 45);
  EXPECT_EQ(ImGui::GetIO().FontDefault->FontSize, 22.5f);
}

TEST(SystemFontLookup, FolderFontsFindAFaceForTheCharacter) {
  const std::unique_ptr<SystemFonts> cjk = make_folder_fonts(CJK_FONTS, {});
  const std::optional<FontFace> face = cjk->face_for(U'中');
  ASSERT_TRUE(face);
  EXPECT_TRUE(face_draws(*face->bytes, face->index, U'中'));
  EXPECT_FALSE(cjk->face_for(U'\U0010FFFD'));
  EXPECT_FALSE(make_folder_fonts(CJK_FONTS / "missing", {})->face_for(U'中'));
}

#ifndef _WIN32
TEST(SystemFontLookup, FontconfigFindsAFaceForTheCharacter) {
  const std::unique_ptr<SystemFonts> system = make_system_fonts();
  const std::optional<FontFace> face = system->face_for(U'中');
  ASSERT_TRUE(face);
  EXPECT_TRUE(face_draws(*face->bytes, face->index, U'中'));
  EXPECT_FALSE(system->face_for(U'\U0010FFFD'));
}
#endif

}  // namespace
}  // namespace zelt::ui
