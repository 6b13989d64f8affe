#include "fit.hpp"

#include <gtest/gtest.h>

#include "engine/text/utf16.hpp"
#include "zelt/text.hpp"

namespace zelt::ui {
namespace {

// One point per character, none for a combining acute accent.
float one_per_character(std::string_view text) {
  float width = 0;
  for (char32_t c : utf8_to_code_points(text)) width += c == 0x301 ? 0 : 1;
  return width;
}

// A text, the width it must fit in, and what is shown there.
struct FitCase {
  std::string_view text;
  float width;
  std::string_view fitted;
};

TEST(FitName, KeepsTheStartTheEndAndTheExtension) {
  const FitCase cases[] = {
      {"short.txt", 9, "short.txt"},
      {"abcdefghijklmnop.txt", 12, "abc…mnop.txt"},
      {"abcdefghijklmnop.txt", 13, "abcd…mnop.txt"},
      {"/home/user/some/very/long/folder/archive.zelt", 20, "/home/u…archive.zelt"},
      // An extension longer than half the width is cut like the rest.
      {"file.averyveryverylongextension", 10, "file…nsion"},
      // A leading dot starts no extension, nor does a dot in a folder's name.
      {".bashrc_long_name", 8, ".ba…name"},
      {"/a.folder/long_name_without_one", 9, "/a.f…_one"},
      // A combining accent stays with its letter.
      {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301.txt", 8, "e\u0301…e\u0301e\u0301.txt"},
      {"abcdef", 1, "…"},
      {"abcdef", 0.5f, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_name(c.text, c.width, one_per_character), c.fitted)
        << c.text << " in " << c.width;
  }
}

TEST(FitError, ShortensThePathAndKeepsTheReasonWhole) {
  const FitCase cases[] = {
      {"/very/long/path/to/some/file.txt: No such file or directory (os error 2)", 50,
       "/v…ile.txt: No such file or directory (os error 2)"},
      {"Повтор имени: some/very/long/name/of/a/file.txt", 30, "Повтор имени: some/…a/file.txt"},
      {"Файл изменился: a.txt", 40, "Файл изменился: a.txt"},
      // The longest part goes first, the next one only if still needed.
      {"failed to persist temporary file: /tmp/x/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.zelt: Permission "
       "denied (os error 13)",
       90,
       "failed to persist temporary file: /tmp/x/a…aaaaaaaaa.zelt: Permission denied (os error "
       "13)"},
      // A reason that alone does not fit is the last thing shortened.
      {"a: No such file or directory (os error 2)", 20, "a: No suc…s error 2)"},
      // The reason before " at path " stays whole, and the path is shortened
      // first even where the text before it is longer.
      {"Read-only file system (os error 30) at path \"/mnt/usb/some/long/folder/archive.zelt\"", 60,
       "Read-only file system (os error 30) at path \"/mn…chive.zelt\""},
      {"too many temporary files exist at path \"/very/long/folder/name/here\"", 50,
       "too many temporary files exist at path \"/ver…here\""},
      // A ": " inside the path splits nothing.
      {"Нет места: No space left on device (os error 28) at path \"/a: b/c: d/e: f.txt\"", 70,
       "Нет места: No space left on device (os error 28) at path \"/a…e: f.txt\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_error(c.text, c.width, one_per_character), c.fitted)
        << c.text << " in " << c.width;
  }
}

// The window's wanted and least content sizes at 100 % and at 150 %.
struct WindowSizes {
  int width, height, least_width, least_height;
};
constexpr WindowSizes AT_100{976, 700, 840, 610};
constexpr WindowSizes AT_150{1464, 1050, 1260, 915};

TEST(FitWindow, ShrinksInProportionIntoTheWorkArea) {
  const struct {
    const char* screen;
    WindowSizes sizes;
    FrameExtents frame;
    ScreenRect work_area;
    ScreenRect placed;
  } cases[] = {
      // 150 % on 1920 × 1080 with a 40-pixel taskbar: the height decides.
      {"1920x1080 at 150%", AT_150, {11, 45, 11, 11}, {0, 0, 1920, 1040}, {274, 45, 1371, 984}},
      // 100 % on 1366 × 768: three pixels too tall before.
      {"1366x768", AT_100, {1, 30, 1, 1}, {0, 0, 1366, 728}, {197, 30, 971, 697}},
      // Room enough: the wanted size, centred in a work area that starts
      // beside a taskbar on the left of the second monitor.
      {"second monitor", AT_100, {1, 30, 1, 1}, {1980, 0, 1860, 1080}, {2422, 204, 976, 700}},
      // A wide but low screen: the width follows the height down.
      {"low screen", AT_100, {0, 20, 0, 0}, {0, 0, 1600, 640}, {368, 20, 864, 620}},
      // A narrow screen: the height follows the width down, but not below
      // the least size.
      {"narrow screen", AT_100, {2, 2, 2, 2}, {0, 0, 904, 1200}, {2, 277, 900, 645}},
      {"tiny screen", AT_100, {1, 30, 1, 1}, {0, 0, 800, 560}, {1, 30, 840, 610}},
  };
  for (const auto& c : cases) {
    const WindowSizes& s = c.sizes;
    EXPECT_EQ(fit_window(s.width, s.height, s.least_width, s.least_height, c.frame, c.work_area),
              c.placed)
        << c.screen;
  }
}

}  // namespace
}  // namespace zelt::ui
