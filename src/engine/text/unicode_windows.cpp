// Case mapping and White_Space on Windows, which has no ICU of its own: the
// generated tables, which agree with ICU on Linux.
#include "engine/text/unicode.hpp"
#include "engine/text/unicode_tables.hpp"

namespace zelt {

std::string to_lower(std::string_view text) { return unicode_tables::to_lower(text); }
std::string to_upper(std::string_view text) { return unicode_tables::to_upper(text); }
std::string_view trim_trailing_white_space(std::string_view text) {
  return unicode_tables::trim_trailing_white_space(text);
}

}  // namespace zelt
