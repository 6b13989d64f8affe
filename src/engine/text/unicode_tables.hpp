// Case mapping and White_Space from tables generated out of the Unicode
// Character Database, for systems without ICU. They give the same answers as
// ICU's root locale: full default mappings, with Final_Sigma as the only
// context rule.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zelt::unicode_tables {

// `code` maps to `length` code points of the table's text from `at`.
struct CaseMapping {
  char32_t code;
  std::uint16_t at;
  std::uint16_t length;
};

// Views of the generated arrays, which live as long as the program.
struct CaseTable {
  std::span<const CaseMapping> entries;  // sorted by code
  std::u32string_view text;
};

struct Range {
  char32_t first;
  char32_t last;
};

// Generated; ranges sorted and disjoint.
extern const CaseTable LOWER;
extern const CaseTable UPPER;
extern const std::span<const Range> WHITE_SPACE;
extern const std::span<const Range> CASED;
extern const std::span<const Range> CASE_IGNORABLE;

bool has_property(std::span<const Range> property, char32_t c);

// Valid UTF-8 text mapped; invalid bytes become U+FFFD.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
std::string_view trim_trailing_white_space(std::string_view text);

}  // namespace zelt::unicode_tables
