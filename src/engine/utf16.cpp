/*
 * Converts text between UTF-16, UTF-8 and code points. UTF-8 is read through decode, which accepts
 * surrogates in their three-byte form, and written through append_utf8, which produces that form,
 * so an unpaired surrogate survives the trip to UTF-8 and back unless it was replaced. UTF-8
 * becomes UTF-16 by way of a complete string of code points.
 */
#include "engine/utf16.hpp"

namespace zelt {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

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

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // Subtracting leaves 20 bits, ten for each half: 0x1F600 becomes 0xF600, which is split into
    // 0xD83D and 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Decodes one sequence at `at` that is valid UTF-8 or a surrogate in its
// three-byte form; returns its width, or 0 when it is neither.
std::size_t decode(std::string_view text, std::size_t at, char32_t& c) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char first = byte(0);
  std::size_t width = 0;
  char32_t minimum = 0;
  if (first < 0x80) {
    c = first;
    return 1;
  }
  if (first >= 0xC0 && first <= 0xDF) {
    width = 2, minimum = 0x80, c = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    width = 3, minimum = 0x800, c = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    width = 4, minimum = 0x10000, c = first & 0x07;
  } else {
    return 0;
  }
  // Checked before the loop so that byte(i) never reads past the end; a sequence cut short by the
  // end of the text counts as invalid.
  if (at + width > text.size()) return 0;
  for (std::size_t i = 1; i < width; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. F4 90 80 80 gives
  // 0x110000, over the limit, while ED A0 80 passes as 0xD800.
  return c >= minimum && c <= 0x10FFFF ? width : 0;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text, Unpaired unpaired) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if ((is_high_surrogate(c) || is_low_surrogate(c)) && unpaired == Unpaired::Replace) {
      c = REPLACEMENT;
    }
    append_utf8(out, c);
  }
  return out;
}

std::u32string utf8_to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t width = decode(text, at, c);
    out.push_back(width == 0 ? REPLACEMENT : c);
    // After a failure only one byte is skipped, so E2 82 41 gives U+FFFD twice and then the letter
    // A.
    at += width == 0 ? 1 : width;
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : utf8_to_code_points(text)) append_utf16(out, c);
  return out;
}

std::string code_points_to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  // Surrogates are not rejected here: 0xD800 is written as ED A0 80.
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

}  // namespace zelt
