/*
 * Composes the status line of a running operation and holds the text handling it rests on. Text is
 * split into glyphs, each with the bytes to print and the columns they take, so that measuring,
 * cleaning and cutting agree with one another. Escaping decodes on its own, because it keeps what
 * cleaning would replace. For each line drawn, the stage tracking is updated first; speed and
 * remaining time are then read from it, and pieces are dropped until the line fits.
 */
#include "progress_line.hpp"
#include "zelt/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zelt::cli {
namespace {

constexpr std::string_view ELLIPSIS = "…";
// Its size() is also used as its width, which holds only while it is plain ASCII.
constexpr std::string_view SEPARATOR = "  ";
// Below this many columns a label says too little to be worth the bytes
// and speed it would displace.
constexpr int MIN_LABEL_COLUMNS = 12;

// One character of a text: its bytes as the terminal gets them and the
// columns they take.
struct Glyph {
  std::string bytes;
  int columns = 1;
};

// Covers the control characters, DEL and the range up to U+009F, and the bidirectional embeddings,
// overrides and isolates. Cleaning and escaping both ask here, so they treat the same characters
// as harmful.
bool acted_on_by_terminal(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Combining marks and zero-width characters join the character before them.
bool takes_no_column(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
         (c >= 0x0591 && c <= 0x05BD) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

// East Asian wide and full-width characters, and the pictographs that
// terminals draw two columns wide.
bool takes_two_columns(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

std::vector<Glyph> glyphs_of(std::string_view text) {
  std::vector<Glyph> glyphs;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character c = decode_utf8(text, at);
    if (!c.valid) {
      // The whole undecodable sequence becomes one glyph of one column, and c.size below steps
      // over all its bytes.
      glyphs.push_back({code_points_to_utf8({&REPLACEMENT_CHARACTER, 1}), 1});
    } else if (acted_on_by_terminal(c.code_point)) {
      glyphs.push_back({"?", 1});
    } else {
      const int columns = takes_no_column(c.code_point)     ? 0
                          : takes_two_columns(c.code_point) ? 2
                                                            : 1;
      glyphs.push_back({std::string(text.substr(at, c.size)), columns});
    }
    at += c.size;
  }
  return glyphs;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int terminal_columns(std::string_view text) {
  int columns = 0;
  for (const Glyph& glyph : glyphs_of(text)) columns += glyph.columns;
  return columns;
}

std::string sanitized_for_terminal(std::string_view text) {
  std::string out;
  for (const Glyph& glyph : glyphs_of(text)) out += glyph.bytes;
  return out;
}

namespace {

// "\xNN" for a byte, "\uNNNN" for a code point, in lower-case hexadecimal.
std::string hex_escape(std::string_view prefix, std::uint32_t value, int digits) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out(prefix);
  // Takes four bits at a time from the top: 0x1b with 2 digits shifts by 4 and then 0, giving "1"
  // and "b". Digits above the requested count would be lost; the callers pass bytes or code points
  // up to U+2069, which fit.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += DIGITS[(value >> shift) & 0xF];
  return out;
}

}  // namespace

std::string escaped_for_terminal(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character c = decode_utf8(text, at);
    if (!c.valid) {
      // Each byte is written out separately, so the original bytes can still be read from the
      // message.
      for (std::size_t i = 0; i < c.size; ++i)
        out += hex_escape("\\x", static_cast<std::uint8_t>(text[at + i]), 2);
    } else if (!acted_on_by_terminal(c.code_point)) {
      out += text.substr(at, c.size);
    } else if (c.code_point == '\n') {
      out += "\\n";
    } else if (c.code_point == '\r') {
      out += "\\r";
    } else if (c.code_point == '\t') {
      out += "\\t";
    } else if (c.code_point < 0x80) {
      out += hex_escape("\\x", c.code_point, 2);
    } else {
      out += hex_escape("\\u", c.code_point, 4);
    }
    at += c.size;
  }
  return out;
}

std::string shortened_in_middle(std::string_view text, int columns) {
  const std::vector<Glyph> glyphs = glyphs_of(text);
  int total = 0;
  for (const Glyph& glyph : glyphs) total += glyph.columns;
  if (total <= columns) return sanitized_for_terminal(text);
  if (columns <= 0) return {};
  // The file name at the end is the more telling half: it gets the odd column.
  const int head_budget = (columns - 1) / 2;
  // One column is set aside for the ellipsis: 10 columns give 4 to the head and 5 to the tail, 9
  // give 4 to each, and 1 leaves the ellipsis alone.
  const int tail_budget = columns - 1 - head_budget;
  std::size_t head_end = 0;
  for (int used = 0; head_end < glyphs.size() && used + glyphs[head_end].columns <= head_budget;
       ++head_end) {
    used += glyphs[head_end].columns;
  }
  std::size_t tail_start = glyphs.size();
  // Stopping at head_end keeps the two halves from overlapping. A two-column glyph that would
  // exceed the budget is left out whole.
  for (int used = 0; tail_start > head_end && used + glyphs[tail_start - 1].columns <= tail_budget;
       --tail_start) {
    used += glyphs[tail_start - 1].columns;
  }
  // A mark with no column belongs to the character before it, which is cut.
  while (tail_start < glyphs.size() && glyphs[tail_start].columns == 0) ++tail_start;
  std::string out;
  for (std::size_t i = 0; i < head_end; ++i) out += glyphs[i].bytes;
  out += ELLIPSIS;
  for (std::size_t i = tail_start; i < glyphs.size(); ++i) out += glyphs[i].bytes;
  return out;
}

std::string ProgressLine::compose(Clock::time_point now, float fraction, std::string_view label,
                                  std::optional<StageBytes> bytes, int columns) {
  // Comes before the pieces are built, since speed() measures from the stage start that this call
  // may move or clear.
  follow_stage(now, fraction, bytes);
  // Set even when the line turns out empty for lack of room, so due() spaces out those attempts as
  // well.
  last_drawn_ = now;

  const int percent = std::clamp(static_cast<int>(fraction * 100.0f), 0, 100);
  std::string start = std::to_string(percent) + "%";
  // The clamp keeps the text at four characters or fewer, so this unsigned difference cannot wrap:
  // "7%" gets two spaces, "100%" none.
  start.insert(0, 4 - start.size(), ' ');
  std::vector<std::string> pieces;
  if (bytes) {
    // A total of zero shows the count alone.
    pieces.push_back(bytes->total != 0
                         ? format_size(bytes->done) + " / " + format_size(bytes->total)
                         : format_size(bytes->done));
  }
  if (std::string text = speed(now, bytes); !text.empty()) pieces.push_back(std::move(text));
  if (std::string text = remaining_.text(now, fraction); !text.empty())
    pieces.push_back(std::move(text));

  // The last column stays free. With an unknown width of 0 this is -1, and the result is an empty
  // line.
  const int room = columns - 1;
  const auto fixed_columns = [&] {
    int used = terminal_columns(start);
    for (const std::string& piece : pieces)
      used += static_cast<int>(SEPARATOR.size()) + terminal_columns(piece);
    return used;
  };
  // With 80 columns the room is 79, so pieces are dropped from the back until the percentage and
  // the rest take at most 65. The order in which they were pushed is therefore their priority.
  const int label_room = static_cast<int>(SEPARATOR.size()) + MIN_LABEL_COLUMNS;
  while (!pieces.empty() && fixed_columns() + label_room > room) pieces.pop_back();
  if (fixed_columns() > room) return {};

  std::string line = start;
  // Once all pieces are gone, the label may get fewer than 12 columns: a width of 12 leaves 11 - 4
  // - 2 = 5.
  const int label_columns = room - fixed_columns() - static_cast<int>(SEPARATOR.size());
  if (!label.empty() && label_columns > 0) {
    line += SEPARATOR;
    line += shortened_in_middle(label, label_columns);
  }
  for (const std::string& piece : pieces) {
    line += SEPARATOR;
    line += piece;
  }
  return line;
}

void ProgressLine::follow_stage(Clock::time_point now, float fraction,
                                std::optional<StageBytes> bytes) {
  if (!bytes) {
    // An event without bytes ends the stage, so the next one with bytes starts a fresh
    // measurement.
    stage_from_.reset();
    return;
  }
  remaining_.mark(now, fraction);
  // Compares with the previous event, still held in stage_, which is why stage_ is replaced only
  // afterwards.
  if (!stage_from_ || bytes->total != stage_.total || bytes->done < stage_.done) {
    stage_from_ = Mark{now, fraction, bytes->done};
  }
  stage_ = *bytes;
}

std::string ProgressLine::speed(Clock::time_point now, std::optional<StageBytes> bytes) const {
  // Requiring the count to have grown also keeps the unsigned subtraction below from wrapping.
  if (!bytes || !stage_from_ || now - stage_from_->at < JUDGING_PERIOD ||
      bytes->done <= stage_from_->done) {
    return {};
  }
  // An average over the whole stage so far, not the momentary rate: going from 10 to 30 MiB in 8
  // seconds gives 2.5 MiB per second.
  const double per_second =
      static_cast<double>(bytes->done - stage_from_->done) / seconds_between(stage_from_->at, now);
  return format_size(static_cast<std::uint64_t>(per_second)) + "/с";
}

}  // namespace zelt::cli
