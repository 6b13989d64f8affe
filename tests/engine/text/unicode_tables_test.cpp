// The tables that serve Windows give ICU's answers, compared here over every
// code point where ICU is at hand.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "engine/text/unicode.hpp"
#include "engine/text/unicode_tables.hpp"
#include "engine/text/utf16.hpp"
#include "zelt/text.hpp"

namespace zelt {
namespace {

std::string utf8(char32_t c) { return code_points_to_utf8(std::u32string(1, c)); }

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

TEST(UnicodeTables, CaseMappingsAgreeWithIcuForEveryCodePoint) {
  std::size_t differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF && differences < 10; ++c) {
    if (is_surrogate(c)) continue;
    const std::string text = utf8(c);
    const bool same = unicode_tables::to_lower(text) == to_lower(text) &&
                      unicode_tables::to_upper(text) == to_upper(text);
    if (!same) ++differences;
    EXPECT_TRUE(same) << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
}

// Capital sigma lowers to the final form at the end of a word only; which
// letters make a word, and which are skipped, decides it.
TEST(UnicodeTables, FinalSigmaAgreesWithIcuBesideEveryCodePoint) {
  std::size_t differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF && differences < 10; ++c) {
    if (is_surrogate(c)) continue;
    for (const std::string& text :
         {"A\u03A3" + utf8(c), utf8(c) + "\u03A3", "A" + utf8(c) + "\u03A3"}) {
      const bool same = unicode_tables::to_lower(text) == to_lower(text);
      if (!same) ++differences;
      EXPECT_TRUE(same) << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
  }
}

TEST(UnicodeTables, WhiteSpaceAgreesWithIcuForEveryCodePoint) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool icu = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
    ASSERT_EQ(unicode_tables::has_property(unicode_tables::WHITE_SPACE, c), icu)
        << std::hex << static_cast<std::uint32_t>(c);
    if (is_surrogate(c)) continue;
    const std::string text = "CON" + utf8(c);
    ASSERT_EQ(unicode_tables::trim_trailing_white_space(text), trim_trailing_white_space(text))
        << std::hex << static_cast<std::uint32_t>(c);
  }
}

}  // namespace
}  // namespace zelt
