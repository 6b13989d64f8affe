#include "engine/names.hpp"

#include <algorithm>
#include <array>

#include "engine/texts.hpp"
#include "engine/text/unicode.hpp"
#include "zelt/text.hpp"

namespace zelt {
namespace {

constexpr std::array<std::string_view, 6> DEVICE_STEMS{"CON", "PRN",    "AUX",
                                                       "NUL", "CONIN$", "CONOUT$"};
constexpr std::array<std::string_view, 2> NUMBERED_DEVICE_STEMS{"COM", "LPT"};
// The digits Windows accepts after COM and LPT: ASCII and superscript 1, 2, 3.
constexpr std::array<std::string_view, 13> DEVICE_NUMBERS{
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\u00B9", "\u00B2", "\u00B3"};
// Upper-casing never maps a character to nothing, so a stem of more code
// points than CONOUT$ cannot become a device name.
constexpr std::size_t LONGEST_DEVICE_STEM = 7;

std::size_t code_points(std::string_view utf8) {
  return std::ranges::count_if(
      utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Device stems are 3 (CON) to 7 (CONOUT$) bytes long, COM and LPT with a
// digit of up to 2 bytes included, and start with one of these letters.
bool could_be_device_stem(std::string_view upper_stem) {
  if (upper_stem.size() < 3 || upper_stem.size() > LONGEST_DEVICE_STEM) return false;
  switch (ascii_upper(upper_stem.front())) {
    case 'A':
    case 'C':
    case 'L':
    case 'N':
    case 'P': return true;
    default: return false;
  }
}

// `upper_stem` is already upper-cased, or ASCII compared ignoring case.
bool is_device_stem(std::string_view upper_stem) {
  if (!could_be_device_stem(upper_stem)) return false;
  for (std::string_view device : DEVICE_STEMS) {
    if (equal_ignoring_ascii_case(upper_stem, device)) return true;
  }
  for (std::string_view prefix : NUMBERED_DEVICE_STEMS) {
    if (upper_stem.size() <= prefix.size() ||
        !equal_ignoring_ascii_case(upper_stem.substr(0, prefix.size()), prefix)) {
      continue;
    }
    if (std::ranges::find(DEVICE_NUMBERS, upper_stem.substr(prefix.size())) != DEVICE_NUMBERS.end())
      return true;
  }
  return false;
}

// The ASCII characters with the White_Space property: tab to carriage return, space.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The part before the first ".", without trailing white space, upper-cased,
// names a device. ASCII stems are trimmed and compared in place, so they cost
// neither the Unicode tables nor an allocation.
bool has_device_stem(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  if (is_ascii(stem)) {
    while (!stem.empty() && is_ascii_white_space(stem.back())) stem.remove_suffix(1);
    return is_device_stem(stem);
  }
  stem = trim_trailing_white_space(stem);
  if (is_ascii(stem)) return is_device_stem(stem);
  if (code_points(stem) > LONGEST_DEVICE_STEM) return false;
  return is_device_stem(to_upper(stem));
}

// One entry per byte value, looked up for every byte of every name.
constexpr std::array<bool, 256> FORBIDDEN_BYTES = [] {
  std::array<bool, 256> forbidden{};
  for (int c = 0; c < 0x20; ++c) forbidden[c] = true;
  forbidden[0x7F] = true;
  for (const char c : std::string_view("\\:*?\"<>|"))
    forbidden[static_cast<unsigned char>(c)] = true;
  return forbidden;
}();

bool is_forbidden_character(unsigned char c) { return FORBIDDEN_BYTES[c]; }

// U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F.
bool is_c1_control(std::string_view component, std::size_t i) {
  if (static_cast<unsigned char>(component[i]) != 0xC2 || i + 1 == component.size()) return false;
  const auto next = static_cast<unsigned char>(component[i + 1]);
  return next >= 0x80 && next <= 0x9F;
}

bool has_forbidden_character(std::string_view component) {
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (is_forbidden_character(static_cast<unsigned char>(component[i])) ||
        is_c1_control(component, i))
      return true;
  }
  return false;
}

bool is_valid_component(std::string_view component) {
  if (component.empty()) return false;
  if (component.back() == ' ' || component.back() == '.') return false;
  return !has_forbidden_character(component) && !has_device_stem(component);
}

}  // namespace

Status check_entry_name(std::string_view name) {
  const auto components = static_cast<std::size_t>(std::ranges::count(name, '/')) + 1;
  if (name.empty() || name.size() > MAX_NAME_BYTES || components > MAX_NAME_COMPONENTS) {
    return fail(EngineError::message(texts::INVALID_PATH));
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (!is_valid_component(name.substr(start, end - start)))
      return fail(EngineError::message(texts::INVALID_FILE_NAME));
    if (end == name.size()) return {};
    start = end + 1;
  }
}

bool DistinctNames::insert(std::string_view name) { return lowered_.insert(to_lower(name)); }

}  // namespace zelt
