/*
 * Turns an archive listing into printable text. The walk over the entries hands each one to the
 * line formatter together with a wrapper around the caller's calendar function, and the report's
 * line closes the text. An entry whose time that function cannot convert falls back to plain UTC
 * arithmetic, so it still gets its line.
 */
#include "listing_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "progress_line.hpp"
#include "zelt/text.hpp"

namespace zelt::cli {
namespace {

constexpr int SIZE_COLUMNS = 12;

std::tm utc_calendar(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds(seconds)};
  // Rounds down, not toward zero, so that the time of day stays non-negative before 1970: -1
  // second gives 1969-12-31 and 23:59:59.
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  // Only the date and time fields that listing_line prints are filled; the weekday and the day of
  // the year stay zero.
  std::tm calendar{};
  calendar.tm_year = static_cast<int>(date.year()) - 1900;
  calendar.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  calendar.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  calendar.tm_hour = static_cast<int>(clock.hours().count());
  calendar.tm_min = static_cast<int>(clock.minutes().count());
  calendar.tm_sec = static_cast<int>(clock.seconds().count());
  return calendar;
}

}  // namespace

std::string listing_line(std::string_view name, const ListedEntry& entry,
                         const CalendarOf& calendar) {
  // Stored times reach past 2500 at most: the seconds fit any time_t of 64 bits.
  const auto seconds = static_cast<std::int64_t>(entry.modified_ns / 1'000'000'000);
  const std::tm time = calendar(seconds).value_or(utc_calendar(seconds));
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", time.tm_year + 1900,
                time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  const std::string size = entry.folder ? "-" : std::to_string(entry.size);
  std::string line = stamp;
  line += "  ";
  // A size of more than 12 digits skips the padding, as the unsigned difference would wrap, and
  // pushes the name to the right.
  if (size.size() < SIZE_COLUMNS) line.append(SIZE_COLUMNS - size.size(), ' ');
  line += size;
  line += "  ";
  // Printable ASCII, the common case, has nothing to replace.
  const bool plain = std::ranges::all_of(name, [](char c) { return c >= 0x20 && c < 0x7F; });
  line += plain ? std::string(name) : sanitized_for_terminal(name);
  if (entry.folder) line += '/';
  return line;
}

std::string listing_text(const Listing& listing, const CalendarOf& calendar) {
  // Entries often share their second, and asking the system costs more than
  // the rest of a line: the last answer is kept.
  std::optional<std::pair<std::int64_t, std::optional<std::tm>>> last;
  // A failed conversion is remembered like a successful one, so a run of entries with the same
  // second asks just once.
  const CalendarOf remembered = [&](std::int64_t seconds) {
    if (!last || last->first != seconds) last.emplace(seconds, calendar(seconds));
    return last->second;
  };
  std::string text;
  // Beside its name a line takes 19 bytes of time, two gaps of 2, 12 of size, a slash and a
  // newline: 37, rounded up.
  text.reserve(listing.names.size() + listing.entries.size() * 40);
  for (const ListedEntry& entry : listing.entries) {
    text += listing_line(listing.name(entry), entry, remembered);
    text += '\n';
  }
  text += format_report(listing.report);
  text += '\n';
  return text;
}

}  // namespace zelt::cli
