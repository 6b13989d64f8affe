/*
 * Converts text between UTF-16 and UTF-8 one code point at a time, joining surrogate pairs on the
 * way to UTF-8 and splitting code points above 0xFFFF into pairs on the way back.
 */
#include "engine/text/utf16.hpp"

#include "engine/text/unicode.hpp"
#include "zelt/text.hpp"

namespace zelt {
namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text, Unpaired unpaired) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      // The increment consumes the low half, which would otherwise be handled again as unpaired.
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if ((is_high_surrogate(c) || is_low_surrogate(c)) && unpaired == Unpaired::Replace) {
      c = REPLACEMENT_CHARACTER;
    }
    append_utf8(out, c);
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character c = decode_utf8(text, at, Surrogates::Accept);
    append_utf16(out, c.code_point);
    // The loop advances by what decode_utf8 consumed, so it ends only if that size is never zero.
    at += c.size;
  }
  return out;
}

}  // namespace zelt
