// What `zelt list` prints: one line per entry, then the summary.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "zelt/engine.hpp"

namespace zelt::cli {

// Turns seconds since 1970 into a calendar time, or fails with nothing.
using CalendarOf = std::function<std::optional<std::tm>(std::int64_t seconds)>;

// "2026-12-22 14:03:11          1234  Проект/readme.txt": the last-write time
// as `calendar` gives it (UTC where it gives nothing), two spaces, the size
// right-aligned in 12 columns ("-" for a folder), two spaces and the name
// with "/" after a folder's; what a terminal would act on in a name shows as
// "?", so that every entry keeps to its line.
std::string listing_line(std::string_view name, const ListedEntry& entry,
                         const CalendarOf& calendar);

// Every entry's line in archive order, then test's summary, each ending in "\n".
std::string listing_text(const Listing& listing, const CalendarOf& calendar);

}  // namespace zelt::cli
