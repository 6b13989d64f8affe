// The status line's text: what it keeps of a long name, which pieces it
// shows when, and how often it may be drawn. Times are given, not measured.
#include <gtest/gtest.h>

#include "cli/progress_line.hpp"

namespace zelt::cli {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint64_t MiB = 1 << 20;

TEST(EscapedForTerminal, WritesOutWhatATerminalWouldActOn) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"a\nb", "a\\nb"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string_view("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      // C1 controls: U+009B is a CSI of its own for some terminals.
      {"c1\u0085\u009b", "c1\\u0085\\u009b"},
      // The overrides and isolates turn what follows them round.
      {"evil\u202Etxt.exe", "evil\\u202etxt.exe"},
      {"\u202A\u202B\u202C\u202D", "\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      // Bytes that are not UTF-8 as they are.
      {"x\xFFy\xE2\x82", "x\\xffy\\xe2\\x82"},
      // Everything else as it was, the marks that change no direction included.
      {"C:\\Users\\фото 日本 \u200E\u200F é", "C:\\Users\\фото 日本 \u200E\u200F é"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped_for_terminal(c.text), c.shown) << c.text;
}

TEST(ShortenedInMiddle, KeepsBothEndsWithinTheColumns) {
  struct Case {
    std::string_view text;
    int columns;
    std::string_view shown;
  };
  const Case cases[] = {
      {"photos/a.jpg", 20, "photos/a.jpg"},
      {"photos/a.jpg", 12, "photos/a.jpg"},
      {"abcdefghij", 5, "ab…ij"},
      {"abcdefghij", 6, "ab…hij"},
      {"abcdefghij", 1, "…"},
      {"abcdefghij", 0, ""},
      {"фотографии/снимок.jpg", 10, "фото…к.jpg"},
      // Two columns a character: a cut never splits one, so the line may
      // come out one column short.
      {"日本語のファイル名.txt", 10, "日本….txt"},
      {"日本語のファイル名.txt", 9, "日本….txt"},
      // Marks that take no column stay with the letter they belong to.
      {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", 5, "e\u0301e\u0301…e\u0301e\u0301"},
      // Nothing in a name may move the cursor, colour the text or turn it round.
      {"a\nb\x1b[31mc\r\u202Ed", 40, "a?b?[31mc??d"},
      {"x\xFFy\xE2\x82", 40, "x\uFFFDy\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortened_in_middle(c.text, c.columns), c.shown) << c.text << " in " << c.columns;
  }
  EXPECT_EQ(terminal_columns("日本….txt"), 9);
  EXPECT_EQ(terminal_columns("e\u0301"), 1);
}

class StatusLine : public ::testing::Test {
 protected:
  const Clock::time_point start = Clock::time_point{} + seconds(10);
  ProgressLine line{start};
};

TEST_F(StatusLine, IsDrawnAtMostTenTimesASecond) {
  EXPECT_TRUE(line.due(start));
  line.compose(start, 0.0f, "Подсчёт файлов", std::nullopt, 80);
  EXPECT_FALSE(line.due(start + milliseconds(99)));
  EXPECT_TRUE(line.due(start + milliseconds(100)));
}

TEST_F(StatusLine, ShowsSpeedAndRemainingTimeOnceTheyCanBeJudged) {
  EXPECT_EQ(line.compose(start, 0.0f, "Подсчёт файлов", std::nullopt, 80), "  0%  Подсчёт файлов");
  const Clock::time_point packing = start + milliseconds(100);
  EXPECT_EQ(line.compose(packing, 0.0f, "in/a.bin", StageBytes{0, 100 * MiB}, 80),
            "  0%  in/a.bin  0 Б / 100.00 МиБ");
  EXPECT_EQ(line.compose(packing + milliseconds(900), 0.4f, "in/a.bin",
                         StageBytes{40 * MiB, 100 * MiB}, 80),
            " 40%  in/a.bin  40.00 МиБ / 100.00 МиБ");
  // The remaining time follows the later half: 0.1 in the last 1.1 s.
  EXPECT_EQ(
      line.compose(packing + seconds(2), 0.5f, "in/a.bin", StageBytes{50 * MiB, 100 * MiB}, 80),
      " 50%  in/a.bin  50.00 МиБ / 100.00 МиБ  25.00 МиБ/с  осталось 0:06");
  // A new stage measures its own speed; the remaining time still counts
  // the whole share.
  EXPECT_EQ(
      line.compose(packing + seconds(3), 0.96f, "Проверка SHA-256", StageBytes{0, 80 * MiB}, 80),
      " 96%  Проверка SHA-256  0 Б / 80.00 МиБ  осталось 0:01");
  EXPECT_EQ(line.compose(packing + seconds(4), 0.98f, "Проверка SHA-256",
                         StageBytes{40 * MiB, 80 * MiB}, 80),
            " 98%  Проверка SHA-256  40.00 МиБ / 80.00 МиБ  40.00 МиБ/с  осталось 0:01");
}

// A pack's line counts the time of its compressing only: its seal is quick.
TEST_F(StatusLine, OfAPackJudgesTheTimeLeftToCompress) {
  ProgressLine pack_line{start, PACK_COMPRESSED_UP_TO};
  pack_line.compose(start, 0.0f, "in/a.bin", StageBytes{0, 100 * MiB}, 80);
  EXPECT_EQ(
      pack_line.compose(start + seconds(10), 0.9f, "in/a.bin", StageBytes{95 * MiB, 100 * MiB}, 80),
      " 90%  in/a.bin  95.00 МиБ / 100.00 МиБ  9.50 МиБ/с  осталось 0:01");
  EXPECT_EQ(pack_line.compose(start + seconds(11), 0.96f, "Проверка SHA-256",
                              StageBytes{0, 80 * MiB}, 80),
            " 96%  Проверка SHA-256  0 Б / 80.00 МиБ");
}

TEST_F(StatusLine, LeavesOutWhatDoesNotFit) {
  line.compose(start, 0.0f, "in/a.bin", StageBytes{0, 100 * MiB}, 80);
  const Clock::time_point later = start + seconds(2);
  const StageBytes half{50 * MiB, 100 * MiB};
  EXPECT_EQ(line.compose(later, 0.5f, "in/a.bin", half, 200),
            " 50%  in/a.bin  50.00 МиБ / 100.00 МиБ  25.00 МиБ/с  осталось 0:02");
  EXPECT_EQ(line.compose(later, 0.5f, "in/a.bin", half, 60),
            " 50%  in/a.bin  50.00 МиБ / 100.00 МиБ  25.00 МиБ/с");
  EXPECT_EQ(line.compose(later, 0.5f, "in/a.bin", half, 45),
            " 50%  in/a.bin  50.00 МиБ / 100.00 МиБ");
  EXPECT_EQ(line.compose(later, 0.5f, "in/a-longer-name.bin", half, 45),
            " 50%  in/a-l…ame.bin  50.00 МиБ / 100.00 МиБ");
  EXPECT_EQ(line.compose(later, 0.5f, "in/a.bin", half, 20), " 50%  in/a.bin");
  EXPECT_EQ(line.compose(later, 0.5f, "in/a.bin", half, 5), " 50%");
  EXPECT_EQ(line.compose(later, 0.5f, "in/a.bin", half, 4), "");
}

TEST_F(StatusLine, CountsHoursPastTheFirst) {
  line.compose(start, 0.0f, "in/a.bin", StageBytes{0, 100 * MiB}, 80);
  EXPECT_EQ(
      line.compose(start + seconds(3600), 0.25f, "in/a.bin", StageBytes{25 * MiB, 100 * MiB}, 80),
      " 25%  in/a.bin  25.00 МиБ / 100.00 МиБ  7.11 КиБ/с  осталось 3:00:00");
}

}  // namespace
}  // namespace zelt::cli
