#include <gtest/gtest.h>

#include <chrono>
#include <span>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"

namespace zelt {
namespace {

struct SizeCase {
  std::uint64_t bytes;
  const char* text;
};

TEST(FormatSize, StepsBy1024AndRoundsTiesToEven) {
  const SizeCase cases[] = {
      {0, "0 Б"},
      {1023, "1023 Б"},
      {1024, "1.00 КиБ"},
      {1152, "1.12 КиБ"},  // exactly 1.125: the tie goes to the even digit
      {1536, "1.50 КиБ"},
      {1048575, "1024.00 КиБ"},  // below 1024 before rounding: the unit stays
      {1048576, "1.00 МиБ"},
      {1099511627776, "1.00 ТиБ"},
      {1125899906842623, "1024.00 ТиБ"},
      {1125899906842624, "1125899906842624"},
      {UINT64_MAX, "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

struct ReportCase {
  std::uint64_t content;
  std::uint64_t archive;
  const char* summary;
};

TEST(FormatReport, ShowsSavingOrGrowth) {
  const ReportCase cases[] = {
      {10485760, 2621440, "10.00 МиБ → 2.50 МиБ    •    Экономия 7.50 МиБ (75.00%)"},
      {100, 152, "100 Б → 152 Б    •    Увеличение 52 Б (52.00%)"},
      {10, 60, "10 Б → 60 Б    •    Увеличение 50 Б (500.00%)"},
      {0, 56, "0 Б → 56 Б    •    Нет данных"},
      {77, 77, "77 Б → 77 Б    •    Экономия 0 Б (0.00%)"},
      {3, 2, "3 Б → 2 Б    •    Экономия 1 Б (33.33%)"},
  };
  for (const auto& c : cases) {
    Report report;
    report.content_bytes = c.content;
    report.archive_bytes = c.archive;
    EXPECT_EQ(format_report(report), c.summary);
  }
}

// The time still to go at the pace since the mark, rounded up to seconds,
// of the share up to where the operation stops being busy.
TEST(RemainingTime, ProjectsThePaceSinceTheMarkOntoTheBusyShare) {
  using std::chrono::seconds;
  const struct {
    float busy_until;
    float marked;
    RemainingTime::Clock::duration since_mark;
    float fraction;
    const char* text;
  } cases[] = {
      {1.0f, 0.125f, seconds(2), 0.375f, "осталось 0:05"},
      {1.0f, 0.0f, seconds(12), 0.75f, "осталось 0:04"},
      // A pack's seal, beyond its compressing, takes no time of its own.
      {PACK_COMPRESSED_UP_TO, 0.0f, seconds(12), 0.5f, "осталось 0:11"},
      {PACK_COMPRESSED_UP_TO, 0.25f, seconds(30), 0.5f, "осталось 0:54"},
      {PACK_COMPRESSED_UP_TO, 0.0f, seconds(100), 0.949f, "осталось 0:01"},
      // Within a quarter of the time since the mark of the end, up to twice:
      // 6.7 s of 60 as 10.4, 0.61 s as 1.19, 0.30 s of 30 as 0.59.
      {1.0f, 0.0f, seconds(60), 0.9f, "осталось 0:11"},
      {1.0f, 0.0f, seconds(60), 0.99f, "осталось 0:02"},
      {1.0f, 0.0f, seconds(30), 0.99f, "осталось 0:01"},
      {PACK_COMPRESSED_UP_TO, 0.0f, seconds(7200), 0.5f, "осталось 1:48:00"},
      {PACK_COMPRESSED_UP_TO, 0.0f, seconds(60), 0.95f, ""},
      {PACK_COMPRESSED_UP_TO, 0.0f, seconds(60), 0.98f, ""},
      {1.0f, 0.0f, seconds(60), 1.0f, ""},
      // Nothing to judge by: too soon, or no growth since the mark.
      {1.0f, 0.0f, std::chrono::milliseconds(999), 0.5f, ""},
      {1.0f, 0.5f, seconds(10), 0.5f, ""},
  };
  const RemainingTime::Clock::time_point start{seconds(100)};
  for (const auto& c : cases) {
    RemainingTime remaining(c.busy_until);
    EXPECT_EQ(remaining.text(start, c.fraction), "") << c.text;
    remaining.mark(start, c.marked);
    remaining.mark(start + seconds(1), 0.0f);  // a later mark changes nothing
    EXPECT_EQ(remaining.text(start + c.since_mark, c.fraction), c.text)
        << c.busy_until << " " << c.marked << " " << c.fraction;
  }
}

// One call of RemainingTime::text after a mark at 0, and what it says.
struct Call {
  RemainingTime::Clock::duration since_mark;
  float fraction;
  const char* text;
};

void expect_texts_from_mark_at_zero(std::span<const Call> calls) {
  const RemainingTime::Clock::time_point start{std::chrono::seconds(100)};
  RemainingTime remaining;
  remaining.mark(start, 0.0f);
  for (const Call& call : calls) {
    EXPECT_EQ(remaining.text(start + call.since_mark, call.fraction), call.text) << call.fraction;
  }
}

// A slow start is forgotten: the pace is that of the later half of the time
// since the mark (0.125 in the first 4 s, then 0.0625 a second).
TEST(RemainingTime, FollowsThePaceOfTheLaterHalf) {
  using std::chrono::seconds;
  const Call calls[] = {
      {seconds(4), 0.125f, "осталось 0:28"},   // 4 s for 0.125, from the mark
      {seconds(8), 0.375f, "осталось 0:10"},   // 4 s for 0.25, from 4 s
      {seconds(12), 0.625f, "осталось 0:06"},  // 8 s for 0.5, from 4 s
      {seconds(16), 0.875f, "осталось 0:03"},  // 8 s for 0.5, from 8 s: 2 s, counted as 3
  };
  expect_texts_from_mark_at_zero(calls);
}

// Near the end the pace may fall, as workers run out of work one by one:
// the slower of the later half's pace and the last stretch's counts, the
// stretch as long as the time the later half's pace gives (at least 2 s).
// Here 1/16 a second to 14 s, then 1/128 a second, which leaves 14, 12, 10
// and 8 s where the later half alone would say 0:03 each time (0:04 with
// the end counted up to twice).
TEST(RemainingTime, FollowsTheLastStretchWhereItIsSlower) {
  using std::chrono::seconds;
  const Call calls[] = {
      {seconds(2), 0.125f, "осталось 0:14"},  // 1/16 a second
      {seconds(4), 0.25f, "осталось 0:12"},
      {seconds(6), 0.375f, "осталось 0:10"},
      {seconds(8), 0.5f, "осталось 0:08"},
      {seconds(10), 0.625f, "осталось 0:06"},
      {seconds(12), 0.75f, "осталось 0:04"},
      {seconds(14), 0.875f, "осталось 0:03"},     // 2 s, counted as 2.9
      {seconds(16), 0.890625f, "осталось 0:04"},  // 1/128 a second: 3.1 s at the pace since 12 s
      {seconds(18), 0.90625f, "осталось 0:12"},   // the pace since 14 s
      {seconds(20), 0.921875f, "осталось 0:10"},
      {seconds(22), 0.9375f, "осталось 0:08"},  // the pace since 18 s
  };
  expect_texts_from_mark_at_zero(calls);
}

}  // namespace
}  // namespace zelt
