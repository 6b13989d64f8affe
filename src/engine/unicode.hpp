// Unicode services for names: UTF-8 validation, full case mapping, White_Space.
#pragma once

#include <string>
#include <string_view>

#include "engine.hpp"

namespace zelt {

// Accepts valid UTF-8; otherwise fails with the decoder's message
// "invalid utf-8 sequence of N bytes from index M" or
// "incomplete utf-8 byte sequence from index M".
Status check_utf8(std::string_view text);
bool is_utf8(std::string_view text);
// Valid UTF-8 kept; every maximal invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Default full case mappings of valid UTF-8 text. ASCII is mapped directly.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Removes trailing characters with the White_Space property.
std::string_view trim_trailing_white_space(std::string_view text);

}  // namespace zelt
