#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

// Two decimals rounded from the exact binary value, ties to even: to_chars
// guarantees this everywhere, unlike the C runtimes' printf.
std::string two_decimals(double value) {
  std::array<char, 64> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::fixed, 2);
  return std::string(buffer.data(), ec == std::errc{} ? end : buffer.data());
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + texts::BYTES_UNIT;
  const auto& units = texts::LARGER_UNITS;
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  if (value >= 1024) return std::to_string(bytes);
  return two_decimals(value) + " " + units[unit];
}

std::string format_report(const Report& report) {
  const std::uint64_t a = report.content_bytes;
  const std::uint64_t b = report.archive_bytes;
  std::string saving = texts::NO_CONTENT;
  if (a != 0) {
    const std::uint64_t difference = b > a ? b - a : a - b;
    const double percent = static_cast<double>(difference) * 100 / static_cast<double>(a);
    saving = std::string(b > a ? texts::GROWTH : texts::SAVING) + format_size(difference) + " (" +
             two_decimals(percent) + "%)";
  }
  return format_size(a) + " → " + format_size(b) + "    •    " + saving;
}

namespace {

std::string two_digits(std::uint64_t value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string duration_text(std::uint64_t seconds) {
  const std::uint64_t hours = seconds / 3600;
  const std::uint64_t minutes = seconds / 60 % 60;
  const std::string rest = two_digits(seconds % 60);
  if (hours > 0) return std::to_string(hours) + ":" + two_digits(minutes) + ":" + rest;
  return std::to_string(minutes) + ":" + rest;
}

}  // namespace

void RemainingTime::mark(Clock::time_point at, float fraction) {
  if (marked_at_) return;
  marked_at_ = at;
  samples_.push_back({at, fraction});
}

std::string RemainingTime::text(Clock::time_point now, float fraction) {
  using Seconds = std::chrono::duration<double>;
  if (!marked_at_) return {};
  const Clock::duration since_mark = now - *marked_at_;
  if (now - samples_.back().at > since_mark / 32) samples_.push_back({now, fraction});
  while (samples_.size() > 1 && samples_[1].at <= now - since_mark / 2) samples_.pop_front();
  if (since_mark < JUDGING_PERIOD || fraction >= busy_until_) return {};
  // Seconds the rest takes at the pace since `from`, if the share grew.
  const auto remaining_from = [&](const Sample& from) -> std::optional<double> {
    if (fraction <= from.fraction) return std::nullopt;
    const double elapsed = Seconds(now - from.at).count();
    return elapsed * static_cast<double>(busy_until_ - fraction) /
           static_cast<double>(fraction - from.fraction);
  };
  const std::optional<double> at_later_half = remaining_from(samples_.front());
  if (!at_later_half) return {};
  const Seconds stretch =
      std::min<Seconds>(since_mark / 2, std::max<Seconds>(LAST_STRETCH, Seconds(*at_later_half)));
  const auto stretch_start = std::find_if(samples_.rbegin(), samples_.rend(), [&](const Sample& s) {
    return Seconds(now - s.at) >= stretch;
  });
  double remaining = *at_later_half;
  if (stretch_start != samples_.rend()) {
    remaining = std::max(remaining, remaining_from(*stretch_start).value_or(0.0));
  }
  // The end counts up to twice: on several workers a pack ends as they
  // finish their last segments one after another, which can take a good part
  // of the run, and no pace judged before it sees that fall coming.
  const double end_seconds =
      std::max(Seconds(LAST_STRETCH).count(), Seconds(since_mark).count() / 4);
  if (remaining < end_seconds) remaining *= 1 + (end_seconds - remaining) / end_seconds;
  return texts::REMAINING + duration_text(static_cast<std::uint64_t>(std::ceil(remaining)));
}

}  // namespace zelt
