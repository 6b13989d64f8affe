// Collecting the items below each packing input into archive entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine.hpp"
#include "engine/format.hpp"
#include "engine/names.hpp"

namespace zelt {

// What the walks of all inputs of one archive have collected so far.
struct Collection {
  std::vector<ArchiveEntry> entries;
  DistinctNames names;           // of every entry
  std::uint64_t name_bytes = 0;  // of every entry together
};

// Appends an entry for the item at `path` (input number `input`) under the
// archive name `name`, and for a folder one for everything below it, in
// depth-first pre-order. Reports "Подсчёт файлов" before every 100th entry.
// Refuses what the reader would refuse in the archive: a name that breaks
// the naming rule, that is not UTF-8, or that equals an earlier entry's in
// lower case ("Конфликт имён"), each error followed by ": " and the item's
// path; names over MAX_TOTAL_NAME_BYTES together and more than MAX_ENTRIES
// entries. Refuses links and items that are neither files nor folders too.
Status collect_input(const OsPath& path, std::uint32_t input, std::string name,
                     Collection& collection, ProgressObserver& observer);

// The components of an archive name below its top-level one.
std::vector<std::string_view> components_below(std::string_view name);

// Where the entry `name` of the input at `input_path` lies on disk.
OsPath source_path(const OsPath& input_path, std::string_view name);

}  // namespace zelt
