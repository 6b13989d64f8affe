// Case mapping and White_Space through ICU.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "engine/text/unicode.hpp"

namespace zelt {
namespace {

// ASCII text is mapped byte by byte and keeps its length. Other text goes through ICU's UTF-16
// string, where a full mapping may change the length, as "ß" becomes "SS" in upper case.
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

std::string to_lower(std::string_view text) {
  // The root locale keeps the result the same on every system; under a Turkish locale "I" would
  // become a dotless "ı".
  return map_case(text, ascii_lower,
                  [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

std::string to_upper(std::string_view text) {
  return map_case(text, ascii_upper,
                  [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

std::string_view trim_trailing_white_space(std::string_view text) {
  auto end = static_cast<int32_t>(text.size());
  while (end > 0) {
    int32_t before = end;
    UChar32 c = 0;
    // Steps `before` back over one whole character: for "a" followed by E3 80 80 (U+3000) it goes
    // from 4 to 1.
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, before, c);
    // A negative c marks an ill-formed sequence, which is kept and ends the trimming.
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = before;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

}  // namespace zelt
