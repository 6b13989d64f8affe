// The one reading pass behind `test` and `extract`.
#pragma once

#include "zelt/engine.hpp"

namespace zelt {

class Selection;

// What a reading pass does beside its checks: with a target folder it
// extracts, every entry or those the selection takes; with a listing it
// records every entry there.
struct ReadTask {
  const OsPath* target = nullptr;
  Selection* selection = nullptr;
  Listing* listing = nullptr;
};

// Opens `archive`, verifies its seal before decoding anything, then decodes
// every entry and enforces every structural rule of the format. With a
// target folder the entries are written into a fresh folder inside it, which
// gets its final name only after every check has passed; on failure nothing
// is left behind. Once a selection can take no further entry, the rest of
// the archive is read for its seal without being decoded.
Result<Report> read_archive(const OsPath& archive, const ReadTask& task,
                            ProgressObserver& observer);

}  // namespace zelt
