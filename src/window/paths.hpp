// How the window reads paths: their extension and stem, when two are the
// same, and the texts it shows of them. A path's final component and its
// display text are the engine's (zelt/text.hpp).
#pragma once

#include <string>

#include "zelt/engine.hpp"

namespace zelt::ui {

// True when the final component has an extension that is "zelt" in any
// ASCII case. A name whose only dot is its first character has none.
bool has_zelt_extension(const OsPath& path);

// Equal component by component, ignoring redundant separators and "."
// components; letters are compared exactly.
bool same_path(const OsPath& a, const OsPath& b);

// The path unchanged when it ends in ".zelt" in any case, else with ".zelt"
// appended to the whole path.
OsPath with_zelt_extension(OsPath path);

// The final component as display text, empty when there is none.
std::string final_name_text(const OsPath& path);

// The final component without its last extension, as display text.
std::string stem_text(const OsPath& path);

}  // namespace zelt::ui
