// The one reading pass behind `test` and `extract`.
#pragma once

#include <optional>

#include "engine.hpp"

namespace zelt {

// Opens `archive`, verifies its seal before decoding anything, then decodes
// every entry and enforces every structural rule of the format. With a
// target folder the entries are written into a fresh folder inside it, which
// gets its final name only after every check has passed; on failure nothing
// is left behind.
Result<Report> read_archive(const OsPath& archive, const std::optional<OsPath>& target,
                            ProgressObserver& observer);

}  // namespace zelt
