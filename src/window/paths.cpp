#include "paths.hpp"

#include <algorithm>
#include <vector>

#ifdef _WIN32
#include "engine/utf16.hpp"
#endif

namespace zelt::ui {
namespace {

std::vector<OsPath> significant_components(const OsPath& path) {
  std::vector<OsPath> components;
  for (const OsPath& component : path) {
    if (component.empty() || component == ".") continue;
    components.push_back(component);
  }
  return components;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0.
std::size_t valid_sequence_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = valid_sequence_length(bytes);
    if (length == 0) {
      text += "\uFFFD";
      bytes.remove_prefix(1);
    } else {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return text;
}

// The path as bytes: on Windows its UTF-16 as UTF-8, an unpaired surrogate
// already replaced.
std::string path_bytes(const OsPath& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  return utf16_to_utf8({reinterpret_cast<const char16_t*>(wide.data()), wide.size()}, Unpaired::Replace);
#else
  return path.native();
#endif
}

}  // namespace

std::optional<OsPath> final_component(const OsPath& path) {
  const std::vector<OsPath> components = significant_components(path);
  if (components.empty()) return std::nullopt;
  const OsPath& last = components.back();
  if (last == ".." || last == last.root_path()) return std::nullopt;
  return last;
}

bool has_zelt_extension(const OsPath& path) {
  const std::optional<OsPath> name = final_component(path);
  if (!name) return false;
  const std::string extension = path_bytes(name->extension());  // ".zelt", or empty
  constexpr std::string_view wanted = ".zelt";
  return extension.size() == wanted.size() &&
         std::ranges::equal(extension, wanted, {}, ascii_lower);
}

bool same_path(const OsPath& a, const OsPath& b) {
  return significant_components(a) == significant_components(b);
}

std::string display_text(const OsPath& path) { return lossy_utf8(path_bytes(path)); }

std::string final_name_text(const OsPath& path) {
  const std::optional<OsPath> name = final_component(path);
  return name ? display_text(*name) : std::string();
}

std::string stem_text(const OsPath& path) {
  const std::optional<OsPath> name = final_component(path);
  return name ? display_text(name->stem()) : std::string();
}

}  // namespace zelt::ui
