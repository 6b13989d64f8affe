// Names as the Windows file system spells them (UTF-16) and their UTF-8 form.
//
// A UTF-16 name may hold unpaired surrogates. With Unpaired::Keep such a code
// unit becomes the three bytes it would have in UTF-8 (ED A0..BF xx): an
// invalid sequence to every UTF-8 check, yet it converts back to exactly the
// same UTF-16, so a listed name can still be opened. With Unpaired::Replace
// it becomes U+FFFD, for text shown to people.
#pragma once

#include <string>
#include <string_view>

// The code point conversions, utf8_to_code_points and code_points_to_utf8.
#include "zelt/engine.hpp"

namespace zelt {

enum class Unpaired { Keep, Replace };

std::string utf16_to_utf8(std::u16string_view text, Unpaired unpaired);

// The inverse of utf16_to_utf8 with Unpaired::Keep; any other bytes that are
// not valid UTF-8 become U+FFFD, one for each maximal invalid sequence.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace zelt
