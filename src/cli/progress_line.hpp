// The status line that a terminal shows while an operation runs:
//  " 42%  photos/2024/…/IMG_0042.jpg  120.50 МиБ / 286.00 МиБ  1.50 МиБ/с  осталось 1:50"
// It is composed here from the observer's events; the caller writes it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"

namespace zelt::cli {

using Clock = std::chrono::steady_clock;

// The columns `text` (UTF-8) takes on a terminal, as sanitized_for_terminal
// shows it.
int terminal_columns(std::string_view text);

// `text` with what a terminal would act on replaced by "?" (control
// characters, bidirectional overrides) and each maximal sequence of bytes
// that is not UTF-8 by one U+FFFD, as zelt/text.hpp's display_text does.
std::string sanitized_for_terminal(std::string_view text);

// `text` with what a terminal would act on (as for sanitized_for_terminal)
// written out as an escape: "\n", "\r", "\t", "\x1b" for other bytes below
// 0x80, "\u009b" or "\u202e" beyond; and each byte that is not UTF-8 as
// "\xNN". Everything else, backslashes included, stays as it is.
std::string escaped_for_terminal(std::string_view text);

// `text` sanitized and, when it takes more than `columns` columns, cut in
// the middle to exactly that many or one fewer, with "…" in place of the
// middle: the start of a path and its file name stay visible.
std::string shortened_in_middle(std::string_view text, int columns);

class ProgressLine {
 public:
  // `busy_until` as for RemainingTime.
  explicit ProgressLine(Clock::time_point start, float busy_until = 1.0f)
      : last_drawn_(start - REDRAW_PERIOD), remaining_(busy_until) {}

  // Whether a line may be drawn at `now`: at most one each REDRAW_PERIOD.
  bool due(Clock::time_point now) const { return now - last_drawn_ >= REDRAW_PERIOD; }

  // The line for an event at `now`, at most `columns - 1` columns wide, so
  // that no terminal wraps it; marks it drawn. Pieces that do not fit are
  // left out: the remaining time first, then the speed, then the bytes.
  std::string compose(Clock::time_point now, float fraction, std::string_view label,
                      std::optional<StageBytes> bytes, int columns);

  static constexpr Clock::duration REDRAW_PERIOD = std::chrono::milliseconds(100);
  // The speed and the remaining time need this much time behind them.
  static constexpr Clock::duration JUDGING_PERIOD = RemainingTime::JUDGING_PERIOD;

 private:
  struct Mark {
    Clock::time_point at;
    float fraction = 0;
    std::uint64_t done = 0;
  };
  void follow_stage(Clock::time_point now, float fraction, std::optional<StageBytes> bytes);
  std::string speed(Clock::time_point now, std::optional<StageBytes> bytes) const;

  Clock::time_point last_drawn_;
  // Marked at the first event with bytes: the remaining time is judged
  // from there on, after the inputs have been counted.
  RemainingTime remaining_;
  // Where the current stage began, for its speed; a stage ends when its
  // total changes or its count goes back.
  std::optional<Mark> stage_from_;
  StageBytes stage_;
};

}  // namespace zelt::cli
