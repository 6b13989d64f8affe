/*
 * Maps case and trims white space from lookup tables instead of a Unicode library. map_case()
 * decodes the text to code points, replaces each one by its table entry or keeps it, and encodes
 * the result again. The lookups are binary searches, so the mappings must be sorted by code and
 * the property ranges must be in ascending order without overlap.
 */
#include "engine/text/unicode_tables.hpp"

#include <algorithm>

#include "engine/text/utf16.hpp"
#include "zelt/text.hpp"

namespace zelt::unicode_tables {
namespace {

constexpr char32_t CAPITAL_SIGMA = 0x3A3;
constexpr char32_t FINAL_SIGMA = 0x3C2;

// The view points into the table's text. An empty one means that there is no entry and the
// character stays as it is.
std::u32string_view mapping_of(const CaseTable& table, char32_t c) {
  const auto found =
      std::lower_bound(table.entries.begin(), table.entries.end(), c,
                       [](const CaseMapping& entry, char32_t code) { return entry.code < code; });
  if (found == table.entries.end() || found->code != c) return {};
  return table.text.substr(found->at, found->length);
}

// Whether, skipping case-ignorable characters, the first character met
// walking from `at` in direction `step` is cased.
bool cased_letter_next(std::u32string_view text, std::ptrdiff_t at, std::ptrdiff_t step) {
  // The index is signed so that walking backwards can end at -1.
  for (std::ptrdiff_t i = at + step; i >= 0 && i < static_cast<std::ptrdiff_t>(text.size());
       i += step) {
    if (has_property(CASE_IGNORABLE, text[i])) continue;
    return has_property(CASED, text[i]);
  }
  return false;
}

// A capital sigma ends a word: after a cased letter, before none.
bool is_final_sigma(std::u32string_view text, std::size_t at) {
  const auto i = static_cast<std::ptrdiff_t>(at);
  // In "ΟΔΟΣ" the last letter follows a cased one and precedes none, so it becomes "ς"; a "Σ"
  // standing alone becomes "σ".
  return cased_letter_next(text, i, -1) && !cased_letter_next(text, i, +1);
}

std::string map_case(std::string_view text, const CaseTable& table, bool final_sigma) {
  const std::u32string decoded = utf8_to_code_points(text);
  std::u32string mapped;
  mapped.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char32_t c = decoded[i];
    // Judged on the decoded text rather than on `mapped`, which lacks the characters still to
    // come.
    if (final_sigma && c == CAPITAL_SIGMA && is_final_sigma(decoded, i)) {
      mapped.push_back(FINAL_SIGMA);
      continue;
    }
    const std::u32string_view to = mapping_of(table, c);
    if (to.empty()) {
      mapped.push_back(c);
    } else {
      // A mapping may hold several characters, so the result can outgrow the space reserved.
      mapped.append(to);
    }
  }
  return code_points_to_utf8(mapped);
}

}  // namespace

bool has_property(std::span<const Range> property, char32_t c) {
  const auto found =
      std::upper_bound(property.begin(), property.end(), c,
                       [](char32_t code, const Range& range) { return code < range.first; });
  // `found` is the first range starting after c, so only the one before it can contain c; at the
  // beginning there is none.
  return found != property.begin() && c <= std::prev(found)->last;
}

// Only lowering has two forms of sigma to choose from.
std::string to_lower(std::string_view text) { return map_case(text, LOWER, true); }
std::string to_upper(std::string_view text) { return map_case(text, UPPER, false); }

std::string_view trim_trailing_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    // Walks back over continuation bytes to the start of the last character, taking at most four
    // bytes and never passing the start of the text.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           text.size() - start < 4)
      --start;
    const std::u32string last = utf8_to_code_points(text.substr(start));
    // An ill-formed end decodes to U+FFFD or to several characters; neither counts as white space,
    // so trimming stops there.
    if (last.size() != 1 || !has_property(WHITE_SPACE, last[0])) break;
    text = text.substr(0, start);
  }
  return text;
}

}  // namespace zelt::unicode_tables
