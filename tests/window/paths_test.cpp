/*
 * Checks how paths are compared and turned into text for the window. Table-driven cases cover the
 * extension, the final name and the stem, and each failure prints the path it came from. The
 * display cases are split by platform, because a native path holds UTF-16 units on Windows and
 * bytes elsewhere, so different input is malformed.
 */
#include "paths.hpp"

#include <gtest/gtest.h>

#include "list_row.hpp"
#include "zelt/text.hpp"

namespace zelt::ui {
namespace {

// A trailing "/" or "/." still names the archive, while "a.zelt/.." names its parent. A bare
// ".zelt" is all stem, so it has no extension.
TEST(ZeltExtension, MatchesOnlyAFourLetterZeltExtensionInAnyCase) {
  const struct {
    const char* path;
    bool matches;
  } cases[] = {
      {"photos.zelt", true}, {"dir/ARCHIVE.ZELT", true},
      {"a.ZeLt", true},      {"a.b.zelt", true},
      {"a.zelt/", true},     {"a.zelt/.", true},
      {".zelt", false},      {"dir/.zelt", false},
      {"a.zelts", false},    {"a.zel", false},
      {"a.zip", false},      {"zelt", false},
      {"a.zelt/..", false},  {"/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_zelt_extension(c.path), c.matches) << c.path;
}

TEST(SamePath, IgnoresRedundantSeparatorsAndDotsButNotCase) {
  EXPECT_TRUE(same_path("a/b", "a//b"));
  EXPECT_TRUE(same_path("a/./b", "a/b"));
  EXPECT_TRUE(same_path("/x/photos/", "/x/photos"));
  EXPECT_FALSE(same_path("a/B", "a/b"));
  // ".." is not folded away: if "a" is a symbolic link, "a/../b" can be a different file from "b".
  EXPECT_FALSE(same_path("a/../b", "b"));
  EXPECT_FALSE(same_path("/a", "a"));
}

TEST(PathTexts, FinalNameAndStem) {
  const struct {
    const char* path;
    const char* name;
    const char* stem;
  } cases[] = {
      {"docs/report.final.docx", "report.final.docx", "report.final"},
      {"home/.profile", ".profile", ".profile"},
      {"Photos/", "Photos", "Photos"},
      {"a/..", "", ""},
      {"/", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(final_name_text(c.path), c.name) << c.path;
    EXPECT_EQ(stem_text(c.path), c.stem) << c.path;
  }
}

#ifdef _WIN32
TEST(PathTexts, UnpairedSurrogatesAreReplaced) {
  EXPECT_EQ(display_text(OsPath(L"файл.txt")), "файл.txt");
  // The literal is split because a hex escape takes every hex digit after it, and "b" is one.
  EXPECT_EQ(display_text(OsPath(L"a\xD800"
                                L"b")),
            "a\uFFFD"
            "b");
  EXPECT_EQ(display_text(OsPath(L"\xDC00\xD800")), "\uFFFD\uFFFD");  // in the wrong order
}
#else
TEST(PathTexts, InvalidUtf8IsReplacedByteByByte) {
  EXPECT_EQ(display_text("файл.txt"), "файл.txt");
  EXPECT_EQ(display_text(OsPath(std::string("a\xFF"
                                            "b"))),
            "a\uFFFD"
            "b");
  EXPECT_EQ(display_text(OsPath(std::string("\xC0\xAF"))), "\uFFFD\uFFFD");            // overlong
  // After ED only 80 to 9F may follow, so A0 ends the sequence at once and each of the three bytes
  // is replaced alone.
  EXPECT_EQ(display_text(OsPath(std::string("\xED\xA0\x80"))), "\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(display_text(OsPath(std::string("x\xD0"))), "x\uFFFD");                    // cut short
}

// The list shows a name as the engine's messages do: one U+FFFD for the two
// bytes that begin a three-byte sequence, not one for each.
TEST(PathTexts, ShowOneReplacementForEachMaximalInvalidSequence) {
  EXPECT_EQ(display_text(OsPath(std::string("a\xE2\x82(b"))), "a\uFFFD(b");
  EXPECT_EQ(final_name_text(OsPath(std::string("dir/a\xE2\x82(b"))), "a\uFFFD(b");
  // The row's name is expected to be the same even though the path does not exist.
  EXPECT_EQ(path_row(OsPath(std::string("missing/a\xE2\x82(b"))).name, "a\uFFFD(b");
}
#endif

}  // namespace
}  // namespace zelt::ui
