#include "fit.hpp"

#include <gtest/gtest.h>

#include "engine/text/utf16.hpp"

namespace zelt::ui {
namespace {

// One point per character, none for a combining acute accent.
float one_per_character(std::string_view text) {
  float width = 0;
  for (char32_t c : utf8_to_code_points(text)) width += c == 0x301 ? 0 : 1;
  return width;
}

TEST(FitName, KeepsTheStartTheEndAndTheExtension) {
  const struct {
    std::string_view text;
    float width;
    std::string_view fitted;
  } cases[] = {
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
  const struct {
    std::string_view text;
    float width;
    std::string_view fitted;
  } cases[] = {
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_error(c.text, c.width, one_per_character), c.fitted)
        << c.text << " in " << c.width;
  }
}

}  // namespace
}  // namespace zelt::ui
