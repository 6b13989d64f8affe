// What the systems' platform layers share: fresh temporary names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/errors.hpp"
#include "engine/platform/platform.hpp"
#include "engine/texts.hpp"

namespace zelt::platform::detail {

// ".tmp" and six characters of A-Z, a-z, 0-9.
Result<std::string> temporary_name();

// How many taken names are tolerated before giving up.
inline constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

// The folder as messages show it: made absolute where that works (the
// current folder may lie deeper than any path the system accepts).
OsPath shown_path(const OsPath& folder);

// One attempt at creating an item under a name: the item, the system's
// error, or nothing when the name is taken.
template <typename T>
using Attempt = std::optional<Result<T>>;

// Creates an item under a fresh temporary name in the folder `folder_path`
// with `create(name)`, drawing another name while the drawn one is taken.
// Errors come in the form Dir::open_to_add states.
template <typename T, typename Create>
Result<T> create_under_fresh_name(const OsPath& folder_path, Create create) {
  for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
    auto name = temporary_name();
    if (!name)
      return fail(temporary_creation_error(name.error(), display(shown_path(folder_path))));
    Attempt<T> made = create(*name);
    if (!made) continue;
    if (!*made) {
      const OsPath tried = shown_path(folder_path) / path_from_utf8(*name);
      return fail(temporary_creation_error(made->error(), display(tried)));
    }
    return std::move(**made);
  }
  return fail(EngineError::message(texts::TOO_MANY_TEMPORARIES +
                                   quoted_path(display(shown_path(folder_path)))));
}

}  // namespace zelt::platform::detail
