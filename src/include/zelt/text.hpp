// Text for the front ends, which show names, paths, sizes and reports the
// way the engine does in its messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "zelt/engine.hpp"

namespace zelt {

// Text that is not UTF-8 is shown with one U+FFFD for each maximal invalid
// sequence: "a\xE2\x82(b" reads "a\uFFFD(b".

// A path as UTF-8 text to show: its bytes on Linux, its UTF-16 on Windows
// (an unpaired surrogate becomes U+FFFD).
std::string display_text(const OsPath& path);

// The calendar time in this system's time zone of `seconds` since 1970 UTC,
// or none where the system cannot tell it.
std::optional<std::tm> local_calendar(std::int64_t seconds);

// The path's final component as the system's path rules define it (trailing
// separators and "." components do not count); none for a root, "." or a
// path ending in "..".
std::optional<OsPath> final_component(const OsPath& path);

// One character of UTF-8 text: the code point starting at byte `at` of the
// text and the bytes it takes, or, where those bytes are not UTF-8, U+FFFD
// standing for the maximal invalid sequence there.
// U+FFFD, which stands for text that is not UTF-8 wherever text is shown.
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Utf8Character {
  char32_t code_point = 0;
  std::size_t size = 0;  // at least 1
  bool valid = false;
};
Utf8Character decode_utf8(std::string_view text, std::size_t at);

// The code points of UTF-8 text, decoded as by decode_utf8, and back.
std::u32string utf8_to_code_points(std::string_view text);
std::string code_points_to_utf8(std::u32string_view code_points);

// Equal byte for byte once ASCII letters are lowered.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

#ifdef _WIN32
// UTF-8 text as the UTF-16 that the system's wide calls take; bytes that
// are not UTF-8 become U+FFFD as above.
std::wstring to_wide(std::string_view utf8);
#endif

// A system's reason for a failure with its code, as every message shows it:
// "No such file or directory (os error 2)".
std::string os_error_text(std::string_view reason, std::int64_t code);

// Byte counts in units stepping by 1024: "1023 Б", "1.50 КиБ", ...
std::string format_size(std::uint64_t bytes);
// "10.00 МиБ → 2.50 МиБ    •    Экономия 7.50 МиБ (75.00%)"
std::string format_report(const Report& report);

// The time an operation still needs, as both front ends show it: from a
// first mark on, the time since the mark scaled by the share still to do
// against the share done since, once JUDGING_PERIOD has passed.
class RemainingTime {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration JUDGING_PERIOD = std::chrono::seconds(1);
  static constexpr Clock::duration LAST_STRETCH = std::chrono::seconds(2);
  // The operation spends its time in the fractions below `busy_until`; what
  // lies beyond it is quick and is not counted (pack: PACK_COMPRESSED_UP_TO).
  explicit RemainingTime(float busy_until = 1.0f) : busy_until_(busy_until) {}
  // The first call sets the mark; later ones change nothing.
  void mark(Clock::time_point at, float fraction);
  // "осталось 1:50" ("осталось 1:02:03" from an hour on): the time the share
  // up to `busy_until` still takes at the pace of the later half of the time
  // since the mark, so that a slow start is soon forgotten, or at the pace
  // of the last stretch as long as that time (at least LAST_STRETCH) where
  // that is slower: near the end, workers run out of work one by one and the
  // pace falls. Within a quarter of the time since the mark (at least
  // LAST_STRETCH) of the end, up to twice that. Empty before the judging
  // period has passed, while the share has not grown over the later half and
  // once it has reached `busy_until`. Each call is remembered.
  std::string text(Clock::time_point now, float fraction);

 private:
  struct Sample {
    Clock::time_point at;
    float fraction = 0;
  };
  float busy_until_;
  std::optional<Clock::time_point> marked_at_;
  // From the mark on, more than a 32nd of the time since the mark apart when
  // taken, and only the last before the later half and those within it.
  std::deque<Sample> samples_;
};

}  // namespace zelt
