#include "shaping.hpp"

#include <gtest/gtest.h>

#include <string>

#include "truetype.hpp"

namespace zelt::ui {
namespace {

// Each text in one face: DejaVu Sans for Latin, Hebrew and Arabic, Noto for
// Devanagari and Thai.
class Shaping : public ::testing::Test {
 protected:
  std::vector<ShapedGlyph> shaped(std::u32string_view text, const char* font) {
    const FontBytes bytes = read_font_file(font);
    EXPECT_NE(bytes, nullptr) << font;
    if (bytes == nullptr) return {};
    kept_.push_back(bytes);
    const std::vector<int> faces_of(text.size(), 0);
    const ShapingFace face{*bytes, 0};
    Shaper shaper;
    return shaper.shape(text, faces_of, {&face, 1});
  }
  static std::vector<std::size_t> clusters(const std::vector<ShapedGlyph>& glyphs) {
    std::vector<std::size_t> order;
    for (const ShapedGlyph& glyph : glyphs) order.push_back(glyph.cluster);
    return order;
  }
  static unsigned index_of(const std::vector<ShapedGlyph>& glyphs, std::size_t at) {
    return glyphs.at(at).glyph.index;
  }
  std::vector<FontBytes> kept_;
};

const char* const DEJAVU = ZELT_TEST_DEJAVU_FONT_DIR "/DejaVuSans.ttf";
const char* const DEVANAGARI = ZELT_TEST_NOTO_FONT_DIR "/NotoSansDevanagari-Regular.ttf";
const char* const THAI = ZELT_TEST_NOTO_FONT_DIR "/NotoSansThai-Regular.ttf";

TEST_F(Shaping, RightToLeftTextIsLaidOutFromTheRight) {
  // שלום: four letters, the first one rightmost.
  EXPECT_EQ(clusters(shaped(U"\u05E9\u05DC\u05D5\u05DD", DEJAVU)),
            (std::vector<std::size_t>{3, 2, 1, 0}));
  // Latin then Hebrew then the extension: each run in its own direction.
  EXPECT_EQ(clusters(shaped(U"ab \u05E9\u05DC\u05D5\u05DD.txt", DEJAVU)),
            (std::vector<std::size_t>{0, 1, 2, 6, 5, 4, 3, 7, 8, 9, 10}));
  // A Hebrew name with a Latin word inside stays right to left around it.
  EXPECT_EQ(clusters(shaped(U"\u05D0\u05D1 ab \u05D2", DEJAVU)),
            (std::vector<std::size_t>{6, 5, 3, 4, 2, 1, 0}));
  EXPECT_TRUE(right_to_left(U"\u05D0\u05D1 ab"));
  EXPECT_FALSE(right_to_left(U"ab \u05D0\u05D1"));
  EXPECT_FALSE(right_to_left(U"123"));
}

TEST_F(Shaping, ArabicLettersJoin) {
  // سلام: the lam and alef make one ligature; the seen takes its initial
  // form, not the one it has alone.
  const std::vector<ShapedGlyph> word = shaped(U"\u0633\u0644\u0627\u0645", DEJAVU);
  EXPECT_EQ(clusters(word), (std::vector<std::size_t>{3, 1, 0}));
  const std::vector<ShapedGlyph> seen = shaped(U"\u0633", DEJAVU);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(index_of(word, 2), index_of(seen, 0));
}

TEST_F(Shaping, DevanagariVowelSignsMoveBeforeTheirConsonantAndConjunctsForm) {
  // कि: the vowel sign ि is drawn left of the ka it follows.
  const std::vector<ShapedGlyph> ki = shaped(U"\u0915\u093F", DEVANAGARI);
  const std::vector<ShapedGlyph> ka = shaped(U"\u0915", DEVANAGARI);
  ASSERT_EQ(ki.size(), 2u);
  ASSERT_EQ(ka.size(), 1u);
  EXPECT_EQ(index_of(ki, 1), index_of(ka, 0));
  EXPECT_NE(index_of(ki, 0), index_of(ka, 0));
  // क्ष: ka, virama and ssa make one conjunct.
  EXPECT_EQ(shaped(U"\u0915\u094D\u0937", DEVANAGARI).size(), 1u);
}

TEST_F(Shaping, MarksStayOnTheirLetters) {
  // สวัสดี: six characters, the two vowel marks drawn over their
  // consonants, in their clusters, with no advance of their own.
  const std::vector<ShapedGlyph> thai = shaped(U"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", THAI);
  ASSERT_EQ(thai.size(), 6u);
  EXPECT_EQ(clusters(thai), (std::vector<std::size_t>{0, 1, 1, 3, 4, 4}));
  EXPECT_EQ(thai[2].glyph.advance, 0);
  EXPECT_EQ(thai[5].glyph.advance, 0);
  // A combining acute on a letter the face has no precomposed form for (q)
  // has no advance either.
  const std::vector<ShapedGlyph> accented = shaped(U"q\u0301", DEJAVU);
  ASSERT_EQ(accented.size(), 2u);
  EXPECT_EQ(accented[1].glyph.advance, 0);
  EXPECT_TRUE(needs_shaping(U"q\u0301"));
  EXPECT_FALSE(needs_shaping(U"Łódź_中文.txt"));
}

}  // namespace
}  // namespace zelt::ui
