// What the systems' platform layers share: fresh temporary names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/errors.hpp"
#include "engine/platform.hpp"

namespace zelt::platform::detail {

// Fills `bytes` from the system's random source (one definition per system).
Status random_bytes(std::span<std::uint8_t> bytes);

// ".tmp" and six characters of A-Z, a-z, 0-9.
Result<std::string> temporary_name();

// How many taken names are tolerated before giving up.
inline constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

// One attempt at creating an item under a name: the item, an error in its
// final form, or nothing when the name is taken.
template <typename T>
using Attempt = std::optional<Result<T>>;

// Creates an item under a fresh temporary name in `folder` (made absolute)
// with `create(absolute_folder, name)`, drawing another name while the drawn
// one is taken.
template <typename T, typename Create>
Result<T> create_under_fresh_name(const OsPath& folder, Create create) {
  auto where = make_absolute(folder);
  if (!where) return fail(temporary_creation_error(where.error(), display(folder)));
  for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
    auto name = temporary_name();
    if (!name) return fail(temporary_creation_error(name.error(), display(*where)));
    if (Attempt<T> made = create(*where, *name)) return std::move(*made);
  }
  return fail(EngineError::message("too many temporary files exist at path " + quoted_path(display(*where))));
}

}  // namespace zelt::platform::detail
