/*
 * Runs a pack from its arguments to the finished archive, each step returning early with its
 * error. Arguments and target name are checked before the inputs are walked, and the totals before
 * anything is written. The collected list is then sorted, condensed and written to a temporary
 * file, which gets the archive's name only after the writing has succeeded.
 */
#include "engine/write/pack.hpp"

#include <optional>
#include <string>

#include "engine/errors.hpp"
#include "engine/forward.hpp"
#include "engine/platform/platform.hpp"
#include "engine/texts.hpp"
#include "engine/write/archive_writer.hpp"
#include "engine/write/collection.hpp"
#include "engine/write/entry_order.hpp"

namespace zelt {
namespace {

// An enum with a fixed underlying type can hold any int cast to it, so the value is compared with
// the named levels.
bool is_known_level(CompressionLevel level) {
  return level == CompressionLevel::Fast || level == CompressionLevel::Balance ||
         level == CompressionLevel::Maximum;
}

Status check_target(const platform::Dir& folder, const std::string& name) {
  ZELT_ASSIGN_OR_RETURN(auto taken, folder.exists(name));
  if (taken) return fail(EngineError::message(texts::ARCHIVE_EXISTS));
  return {};
}

}  // namespace

Result<PackTotals> count_totals(const EntryList& entries) {
  std::uint64_t name_bytes = 0;
  for (const ArchiveEntry& entry : entries) name_bytes += entry.name.size();
  if (name_bytes > MAX_TOTAL_NAME_BYTES) return fail(EngineError::message(texts::NAME_LIMIT));
  PackTotals totals;
  for (const ArchiveEntry& entry : entries) {
    if (is_folder(entry)) continue;
    // Compares with the room left instead of adding first, so a huge size can't wrap the sum. Were
    // the limit 100 with 90 counted, 10 would pass and 11 fail; the total never exceeds the limit,
    // so the subtraction can't wrap either.
    if (entry.size > MAX_TOTAL_CONTENT_BYTES - totals.file_bytes)
      return fail(EngineError::message(texts::CONTENT_LIMIT));
    totals.file_bytes += entry.size;
    ++totals.file_count;
  }
  return totals;
}

Result<Report> pack_archive(const std::vector<OsPath>& inputs, const OsPath& output,
                            CompressionLevel level, ProgressObserver& observer,
                            const EncoderTuning& tuning) {
  if (inputs.empty() || !is_known_level(level)) return fail(EngineError::message(texts::NO_FILES));
  std::optional<std::string> name = platform::final_component(output.filename());
  if (!name) return fail(EngineError::message(texts::NO_NAME));
  // Every later step reaches the output folder through this handle, so the
  // archive is written, moved into place or deleted in the folder the pack
  // started in, wherever it is moved meanwhile.
  ZELT_ASSIGN_OR_RETURN(auto folder, platform::Dir::open_to_add(output.parent_path()));
  ZELT_TRY(check_target(folder, *name));
  ZELT_ASSIGN_OR_RETURN(auto entries, collect_inputs(inputs, observer));
  ZELT_ASSIGN_OR_RETURN(auto totals, count_totals(entries));
  // Has to come before the ordered form is built, as that form fixes the sequence and saves space
  // when neighbouring names share prefixes.
  sort_entries(entries);
  const OrderedEntries ordered(std::move(entries));
  // What collecting and sorting freed is not held while the encoder works.
  platform::return_free_memory();

  ZELT_ASSIGN_OR_RETURN(auto temporary,
                        platform::TempFile::create_in(std::move(folder), output.parent_path()));
  ZELT_ASSIGN_OR_RETURN(auto length, write_archive(temporary.file(), inputs, ordered, totals, level,
                                                   observer, tuning));
  ZELT_TRY(temporary.persist(*name));
  // The writer's length stops short of the seal, so its size is added to report the whole archive.
  return Report{output, {}, totals.file_bytes, length + SEAL_BYTES, totals.file_count};
}

}  // namespace zelt
