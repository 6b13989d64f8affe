/*
 * Checks, decodes and encodes UTF-8. All decoding rests on examine(), which judges the one
 * sequence at a given index. check_utf8() turns its verdict into an error message, while
 * decode_utf8() turns it into a character, or a replacement with the number of bytes to skip. The
 * whole-text conversions advance by that number until the text is used up.
 */
#include "engine/text/unicode.hpp"
#include "zelt/text.hpp"

#include <algorithm>

namespace zelt {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The range a sequence's second byte must lie in, given its first byte.
bool valid_second(unsigned char first, unsigned char second, Surrogates surrogates) {
  // The special cases refuse what the first byte alone can't rule out: after E0 and F0, overlong
  // forms of code points below 0x800 and 0x10000; after ED, the surrogates D800 to DFFF unless
  // accepted; after F4, values above 0x10FFFF.
  switch (first) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= (surrogates == Surrogates::Accept ? 0xBF : 0x9F);
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return is_continuation(second);
  }
}

// Zero means that no sequence starts with this byte: 80 to BF only continue one, C0 and C1 could
// only start overlong forms, and F5 and up would pass 0x10FFFF.
int sequence_width(unsigned char first) {
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

// How the sequence starting at `at` ends: its width and code point when
// valid; otherwise the length of its longest valid prefix (`bad`, 1 to 3)
// or, when the text ends inside a sequence that was valid so far,
// `incomplete`.
struct Sequence {
  // Stays 0 unless the sequence is valid, which is how decode_utf8() tells the cases apart.
  std::size_t width = 0;
  char32_t code_point = 0;
  std::size_t bad = 0;
  bool incomplete = false;
};

// `at` must lie inside the text, since the first byte is read unchecked.
Sequence examine(std::string_view text, std::size_t at, Surrogates surrogates) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const int width = sequence_width(byte(0));
  if (width == 0) return {.bad = 1};
  // Indexed by width: the mask keeps the bits of the first byte that belong to the code point.
  constexpr unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code_point = byte(0) & LEAD_BITS[width];
  for (int i = 1; i < width; ++i) {
    // Tested before the byte is read. E2 82 at the end of the text is incomplete, while E2 28 is
    // bad.
    if (at + i >= text.size()) return {.incomplete = true};
    const bool ok = i == 1 ? valid_second(byte(0), byte(1), surrogates) : is_continuation(byte(i));
    // The offending byte is not counted: in E2 28 only E2 is bad, and 28 is decoded next as "(".
    if (!ok) return {.bad = static_cast<std::size_t>(i)};
    // Each further byte adds six bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    code_point = code_point << 6 | (byte(i) & 0x3F);
  }
  return {.width = static_cast<std::size_t>(width), .code_point = code_point};
}

}  // namespace

Status check_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Names are mostly ASCII: single bytes need no decoding.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Sequence sequence = examine(text, at, Surrogates::Reject);
    if (sequence.incomplete) {
      return fail(
          EngineError::message("incomplete utf-8 byte sequence from index " + std::to_string(at)));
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

// The size is at least 1 whenever `at` is inside the text, so loops that advance by it come to an
// end. An incomplete sequence takes the rest of the text, at most three bytes.
Utf8Character decode_utf8(std::string_view text, std::size_t at, Surrogates surrogates) {
  const Sequence sequence = examine(text, at, surrogates);
  if (sequence.width != 0)
    return {.code_point = sequence.code_point, .size = sequence.width, .valid = true};
  return {.code_point = REPLACEMENT_CHARACTER,
          .size = sequence.incomplete ? text.size() - at : sequence.bad,
          .valid = false};
}

Utf8Character decode_utf8(std::string_view text, std::size_t at) {
  return decode_utf8(text, at, Surrogates::Reject);
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string text;
  // A first estimate only: U+FFFD takes three bytes, so 61 FF 62 grows from three bytes to five.
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Character c = decode_utf8(bytes, at);
    if (c.valid) {
      text.append(bytes.substr(at, c.size));
    } else {
      append_utf8(text, REPLACEMENT_CHARACTER);
    }
    at += c.size;
  }
  return text;
}

std::u32string utf8_to_code_points(std::string_view text) {
  std::u32string out;
  // Enough for any input, as each code point uses up at least one byte.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character c = decode_utf8(text, at);
    out.push_back(c.code_point);
    at += c.size;
  }
  return out;
}

// `c` is not checked, so the caller answers for its range. U+20AC takes the three-byte branch:
// 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  const auto byte = [&](char32_t value) { out.push_back(static_cast<char>(value)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

std::string code_points_to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

bool is_ascii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast. Empty text counts as ASCII.
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Letters outside ASCII must match byte for byte, and texts of different lengths are never equal.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

}  // namespace zelt
