// The order of the entries in the solid stream.
#pragma once

#include "engine/write/entry_list.hpp"

namespace zelt {

// Orders entries for the solid stream: folders before files, folders by
// depth, then by lower-case extension, archive name and collection order,
// so files of one type lie together whatever folder they come from.
void sort_entries(EntryList& entries);

}  // namespace zelt
