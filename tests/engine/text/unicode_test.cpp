/*
 * Pins down how text is checked and converted: the messages for malformed UTF-8, the replacement
 * of bad sequences, full case mappings and the trimming of trailing white space. The inputs are
 * mostly short literals at the edges of the encoding, compared with exact results.
 */
#include <gtest/gtest.h>

#include "engine/text/unicode.hpp"
#include "engine/text/utf16.hpp"
#include "zelt/text.hpp"

namespace zelt {
namespace {

TEST(Utf8, ReportsTheDecodersMessages) {
  struct Case {
    std::string bytes;
    const char* error;  // nullptr: valid
  };
  // The index is where the bad sequence starts, and the byte count is how much of it was still a
  // possible beginning. After E0 the second byte must be A0 to BF, so E0 80 fails after 1 byte,
  // while F0 9F 98 followed by "(" fails after 3. Input that ends inside a possible sequence is
  // incomplete instead, with no count.
  const Case cases[] = {
      {"plain", nullptr},
      {"Привет, мир • → 😀", nullptr},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC3(", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"\xE2\x82(", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF0\x8F\xBF\xBF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF0\x9F\x98(", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xF5\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"abc\xE2\x82", "incomplete utf-8 byte sequence from index 3"},
      {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
      {"\xC3", "incomplete utf-8 byte sequence from index 0"},
      {"\xE0", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) {
    const Status result = check_utf8(c.bytes);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.bytes;
    } else {
      // ASSERT, because error() may be asked only of a failed result.
      ASSERT_FALSE(result.has_value()) << c.error;
      EXPECT_EQ(result.error().text(), c.error);
    }
  }
}

TEST(Utf8, LossyConversionReplacesEachBadSequence) {
  // The literal is split because a hex escape takes every hex digit after it: "\xFFb" would be
  // read as one escape. The cut-off E2 82 becomes a single U+FFFD, not one for each byte.
  EXPECT_EQ(to_utf8_lossy("a\xFF"
                          "b\xE2\x82"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8_lossy("фото"), "фото");
}

TEST(Utf8, CodePointsAndUtf16ReplaceEachBadSequenceOnce) {
  EXPECT_EQ(utf8_to_code_points("\xF0\x9F\x98("
                                "\xC3\xA9\xFF"),
            U"\uFFFD(\u00E9\uFFFD");
  // ED cannot be followed by A0, so it is bad by itself, and the two bytes after it can start
  // nothing: three replacements.
  EXPECT_EQ(utf8_to_code_points("\xED\xA0\x80"),
            U"\uFFFD\uFFFD\uFFFD");  // a surrogate is not UTF-8
  // Names keep an unpaired surrogate in its three-byte form (see utf16.hpp).
  EXPECT_EQ(utf8_to_utf16("a\xED\xA0\x80"
                          "b\xE2\x82("
                          "\xF0\x9F\x98\x80"),
            u"a\xD800"
            "b\uFFFD(\U0001F600");
  // The way back for the kept surrogate: D800 returns to the same three bytes.
  EXPECT_EQ(utf16_to_utf8(u"a\xD800", Unpaired::Keep), "a\xED\xA0\x80");
}

TEST(CaseMapping, FullMappingsBeyondAscii) {
  EXPECT_EQ(to_lower("ReadMe.TXT"), "readme.txt");
  EXPECT_EQ(to_lower("ДОКУМЕНТ.ДОК"), "документ.док");
  EXPECT_EQ(to_upper("straße"), "STRASSE");  // one letter becomes two
  EXPECT_EQ(to_upper("ıx"), "IX");           // dotless i: upper case is ASCII
  EXPECT_EQ(to_lower("İ"), "i\xCC\x87");     // dotted capital I: i and a combining dot
  EXPECT_EQ(to_upper("ǆ"), "Ǆ");
}

TEST(WhiteSpace, TrimsEveryTrailingWhiteSpaceCharacter) {
  EXPECT_EQ(trim_trailing_white_space("CON \t"), "CON");
  // Both characters take several bytes in UTF-8, so trimming has to go by whole characters.
  EXPECT_EQ(trim_trailing_white_space("CON\u00A0\u3000"), "CON");
  EXPECT_EQ(trim_trailing_white_space(" CON"), " CON");
  EXPECT_EQ(trim_trailing_white_space("CON\u200B"),
            "CON\u200B");  // zero width space is not White_Space
}

}  // namespace
}  // namespace zelt
