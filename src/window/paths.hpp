// How the window reads paths: their final name, extension and stem, when two
// are the same, and how they are shown as text.
#pragma once

#include <optional>
#include <string>

#include "engine.hpp"

namespace zelt::ui {

// The last component, ignoring redundant separators and "." components;
// none for a root or a path ending in "..".
std::optional<OsPath> final_component(const OsPath& path);

// True when the final component has an extension that is "zelt" in any
// ASCII case. A name whose only dot is its first character has none.
bool has_zelt_extension(const OsPath& path);

// Equal component by component, ignoring redundant separators and "."
// components; letters are compared exactly.
bool same_path(const OsPath& a, const OsPath& b);

// The path's bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string display_text(const OsPath& path);

// The final component as display text, empty when there is none.
std::string final_name_text(const OsPath& path);

// The final component without its last extension, as display text.
std::string stem_text(const OsPath& path);

}  // namespace zelt::ui
