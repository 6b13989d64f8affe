/*
 * Answers questions about a path from its components; a path without a final component gives false
 * or an empty text.
 */
#include "paths.hpp"
#include "zelt/text.hpp"

#include <optional>
#include <vector>

namespace zelt::ui {
namespace {

std::vector<OsPath> significant_components(const OsPath& path) {
  std::vector<OsPath> components;
  for (const OsPath& component : path) {
    // A trailing separator yields an empty component, so "a/./b/" and "a/b" both reduce to a and
    // b; ".." is kept, not resolved.
    if (component.empty() || component == ".") continue;
    components.push_back(component);
  }
  return components;
}

}  // namespace

bool has_zelt_extension(const OsPath& path) {
  const std::optional<OsPath> name = final_component(path);
  return name && equal_ignoring_ascii_case(display_text(name->extension()), ".zelt");
}

bool same_path(const OsPath& a, const OsPath& b) {
  return significant_components(a) == significant_components(b);
}

std::string final_name_text(const OsPath& path) {
  const std::optional<OsPath> name = final_component(path);
  return name ? display_text(*name) : std::string();
}

std::string stem_text(const OsPath& path) {
  const std::optional<OsPath> name = final_component(path);
  return name ? display_text(name->stem()) : std::string();
}

OsPath with_zelt_extension(OsPath path) {
  if (has_zelt_extension(path)) return path;
  // Appending keeps an earlier extension: "notes.txt" becomes "notes.txt.zelt".
  path += ".zelt";
  return path;
}

}  // namespace zelt::ui
