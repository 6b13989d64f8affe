// Collecting the items below each packing input into archive entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine.hpp"
#include "engine/format.hpp"

namespace zelt {

inline constexpr std::string_view COUNTING_LABEL = "Подсчёт файлов";

// Appends an entry for the item at `path` (input number `input`) under the
// archive name `name`, and for a folder one for everything below it, in
// depth-first pre-order. Reports "Подсчёт файлов" before every 100th entry.
// Refuses links, items that are neither files nor folders, names that break
// the naming rule or are not UTF-8, and more than MAX_ENTRIES entries.
Status collect_input(const OsPath& path, std::uint32_t input, std::string name,
                     std::vector<ArchiveEntry>& entries, ProgressObserver& observer);

// The components of an archive name below its top-level one.
std::vector<std::string_view> components_below(std::string_view name);

// Where the entry `name` of the input at `input_path` lies on disk.
OsPath source_path(const OsPath& input_path, std::string_view name);

}  // namespace zelt
