#include "engine/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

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

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

template <typename MapAscii, typename MapUnicode>
std::string map_case(std::string_view text, MapAscii ascii, MapUnicode unicode) {
  if (is_ascii(text)) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii);
    return out;
  }
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode(wide);
  std::string out;
  wide.toUTF8String(out);
  return out;
}

}  // namespace

Status check_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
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

std::string to_lower(std::string_view text) {
  return map_case(
      text, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; },
      [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

std::string to_upper(std::string_view text) {
  return map_case(
      text, [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; },
      [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

std::string_view trim_trailing_white_space(std::string_view text) {
  auto end = static_cast<int32_t>(text.size());
  while (end > 0) {
    int32_t before = end;
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, before, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = before;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

}  // namespace zelt
