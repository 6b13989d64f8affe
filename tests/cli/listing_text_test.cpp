// The lines of `zelt list`, with calendars given rather than the system's.
#include <gtest/gtest.h>

#include "cli/listing_text.hpp"

#include <string>

namespace zelt::cli {
namespace {

// A zone one hour east of UTC, and a system that cannot tell the time.
std::optional<std::tm> one_hour_east(std::int64_t seconds) {
  const std::int64_t local = seconds + 3600;
  std::tm calendar{};
  calendar.tm_year = 70;
  calendar.tm_mday = 1 + static_cast<int>(local / 86400);
  calendar.tm_hour = static_cast<int>(local % 86400 / 3600);
  calendar.tm_min = static_cast<int>(local % 3600 / 60);
  calendar.tm_sec = static_cast<int>(local % 60);
  return calendar;
}
std::optional<std::tm> no_calendar(std::int64_t) { return std::nullopt; }

TEST(ListingText, LinesShowTimeSizeAndName) {
  struct Case {
    std::string name;
    ListedEntry entry;
    CalendarOf calendar;
    std::string line;
  };
  const Case cases[] = {
      {"Проект",
       {.folder = true, .modified_ns = 5'999'999'999},
       one_hour_east,
       "1970-01-01 01:00:05             -  Проект/"},
      {"Проект/readme.txt",
       {.size = 1234, .modified_ns = 86'400'000'000'000},
       one_hour_east,
       "1970-01-02 01:00:00          1234  Проект/readme.txt"},
      // The UTC calendar where the system's gives nothing, past 2038 too.
      {"big",
       {.size = 999'999'999'999, .modified_ns = 1'798'675'200'000'000'000},
       no_calendar,
       "2026-12-31 00:00:00  999999999999  big"},
      {"huge", {.size = 1ull << 40}, no_calendar, "1970-01-01 00:00:00  1099511627776  huge"},
      {"a\nb\x1b[2J", {.size = 0}, no_calendar, "1970-01-01 00:00:00             0  a?b?[2J"},
      {"end",
       {.size = 1, .modified_ns = ~0ull},
       no_calendar,
       "2554-07-21 23:34:33             1  end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listing_line(c.name, c.entry, c.calendar), c.line) << c.name;
  }
}

}  // namespace
}  // namespace zelt::cli
