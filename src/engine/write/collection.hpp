// Collecting the items below each packing input into archive entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelt/engine.hpp"
#include "engine/format.hpp"
#include "engine/names.hpp"
#include "engine/write/entry_list.hpp"

namespace zelt {

// The items a walk refused: packing fails once the walk is done, so that one
// attempt names every problem.
class Refusals {
 public:
  void add(EngineError refusal);
  bool any() const { return first_.has_value(); }
  // Whether a further refusal would be listed, and so is worth naming fully.
  bool lists_next() const;

  // The first refusal as it stands; after it, when there were more, the
  // cause "Ещё проблем: N" and up to LISTED further ones, one a line.
  // `stopped_by`, a failure that ended the walk early, counts as one of them.
  EngineError error(const std::optional<EngineError>& stopped_by = std::nullopt) const;

  static constexpr std::size_t LISTED = 20;

 private:
  std::optional<EngineError> first_;
  std::uint64_t further_ = 0;
  std::vector<std::string> listed_;
};

// What the walks of all inputs of one archive have collected so far.
struct Collection {
  EntryList entries;
  DistinctNames names;           // of every entry
  std::uint64_t name_bytes = 0;  // of every entry together
  Refusals refusals;
};

// Appends an entry for the item at `path` (input number `input`) under the
// archive name `name`, and for a folder one for everything below it, in
// depth-first pre-order. Reports "Подсчёт файлов" before every 100th entry.
// Refuses what the reader would refuse in the archive: a name that breaks
// the naming rule, that is not UTF-8, or that equals an earlier entry's in
// lower case ("Конфликт имён", naming both items), each error followed by
// ": " and the item's path; and links and items that are neither files nor
// folders. A refused item is noted in the collection's refusals and left
// out with everything below it, and the walk goes on. It stops with a
// failure of the system, of the observer, at names over
// MAX_TOTAL_NAME_BYTES together or at more than MAX_ENTRIES entries.
Status collect_input(const OsPath& path, std::uint32_t input, std::string name,
                     Collection& collection, ProgressObserver& observer);

// The components of an archive name below its top-level one.
std::vector<std::string_view> components_below(std::string_view name);

// Where the entry `name` of the input at `input_path` lies on disk.
OsPath source_path(const OsPath& input_path, std::string_view name);

// Collects every input under its own final component, which must be UTF-8
// and differ from every other input's in lower case. Refused items fail the
// collection once every input has been walked, all of them named.
Result<EntryList> collect_inputs(const std::vector<OsPath>& inputs, ProgressObserver& observer);

}  // namespace zelt
