// Unicode services for names: UTF-8 decoding and validation, ASCII case,
// full case mapping, White_Space. The one decoder of UTF-8 in the program:
// the front ends reach it through decode_utf8 and the conversions that
// zelt/text.hpp declares.
//
// Layer rule: the files of engine/text include the public headers and the
// engine's base headers (errors.hpp, forward.hpp, texts.hpp) and nothing
// else of the engine; every other layer may include them
// (scripts/check-includes checks it).
#pragma once

#include <string>
#include <string_view>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"

namespace zelt {

// Accepts valid UTF-8; otherwise fails with the decoder's message
// "invalid utf-8 sequence of N bytes from index M" or
// "incomplete utf-8 byte sequence from index M".
Status check_utf8(std::string_view text);
bool is_utf8(std::string_view text);
// Valid UTF-8 kept; every maximal invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Whether decoding takes a surrogate's three-byte form (ED A0..BF xx) for a
// character: only where UTF-16 names from Windows come back (see utf16.hpp).
enum class Surrogates { Reject, Accept };
Utf8Character decode_utf8(std::string_view text, std::size_t at, Surrogates surrogates);
// Appends the UTF-8 form of `c`, a surrogate's three-byte form included.
void append_utf8(std::string& out, char32_t c);

bool is_ascii(std::string_view text);
char ascii_lower(char c);
char ascii_upper(char c);

// Default full case mappings of valid UTF-8 text. ASCII is mapped directly.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Removes trailing characters with the White_Space property.
std::string_view trim_trailing_white_space(std::string_view text);

}  // namespace zelt
