#include "engine/unicode.hpp"

namespace zelt {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The range a sequence's second byte must lie in, given its first byte.
bool valid_second(unsigned char first, unsigned char second) {
  switch (first) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return is_continuation(second);
  }
}

int sequence_width(unsigned char first) {
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

// How the sequence starting at `at` ends: its width when valid; otherwise
// the length of its longest valid prefix (`bad`, 1 to 3) or, when the text
// ends inside a sequence that was valid so far, `incomplete`.
struct Sequence {
  std::size_t width = 0;
  std::size_t bad = 0;
  bool incomplete = false;
};

Sequence examine(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const int width = sequence_width(byte(0));
  if (width == 0) return {.bad = 1};
  for (int i = 1; i < width; ++i) {
    if (at + i >= text.size()) return {.incomplete = true};
    const bool ok = i == 1 ? valid_second(byte(0), byte(1)) : is_continuation(byte(i));
    if (!ok) return {.bad = static_cast<std::size_t>(i)};
  }
  return {.width = static_cast<std::size_t>(width)};
}

}  // namespace

Status check_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Names are mostly ASCII: single bytes need no decoding.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Sequence sequence = examine(text, at);
    if (sequence.incomplete) {
      return fail(EngineError::message("incomplete utf-8 byte sequence from index " + std::to_string(at)));
    }
    if (sequence.bad != 0) {
      return fail(EngineError::message("invalid utf-8 sequence of " + std::to_string(sequence.bad) +
                                       " bytes from index " + std::to_string(at)));
    }
    at += sequence.width;
  }
  return {};
}

bool is_utf8(std::string_view text) { return check_utf8(text).has_value(); }

std::string to_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Sequence sequence = examine(bytes, at);
    if (sequence.width != 0) {
      text.append(bytes.substr(at, sequence.width));
      at += sequence.width;
    } else {
      text.append("\xEF\xBF\xBD");
      at += sequence.incomplete ? bytes.size() - at : sequence.bad;
    }
  }
  return text;
}

}  // namespace zelt
