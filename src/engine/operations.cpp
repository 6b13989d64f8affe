// The engine's operations, each one pass of the read side (read/) or the
// write side (write/). Each runs without letting an exception out, under the
// name its failures are reported with.
#include <string>
#include <vector>

#include "zelt/engine.hpp"
#include "engine/errors.hpp"
#include "engine/forward.hpp"
#include "engine/read/reading_pass.hpp"
#include "engine/read/selection.hpp"
#include "engine/texts.hpp"
#include "engine/write/pack.hpp"
#include "engine/write/pack_with_tuning.hpp"

namespace zelt {

// Adds only default tuning; the exception guard sits in the overload it calls.
Result<Report> pack(const std::vector<OsPath>& inputs, const OsPath& output, CompressionLevel level,
                    ProgressObserver& observer) {
  return pack(inputs, output, level, observer, EncoderTuning{});
}

Result<Report> pack(const std::vector<OsPath>& inputs, const OsPath& output, CompressionLevel level,
                    ProgressObserver& observer, const EncoderTuning& tuning) {
  return without_exceptions(texts::PACK_OPERATION,
                            [&] { return pack_archive(inputs, output, level, observer, tuning); });
}

Result<Report> test(const OsPath& archive, ProgressObserver& observer) {
  // Empty options pass no target, selection or listing, so the caller gets back just the report.
  return without_exceptions(texts::TEST_OPERATION,
                            [&] { return read_archive(archive, {}, observer); });
}

Result<Report> extract(const OsPath& archive, const OsPath& target, ProgressObserver& observer) {
  return without_exceptions(texts::EXTRACT_OPERATION,
                            [&] { return read_archive(archive, {.target = &target}, observer); });
}

Result<Report> extract(const OsPath& archive, const OsPath& target,
                       const std::vector<std::string>& selection, ProgressObserver& observer) {
  // An empty selection means the whole archive, not nothing.
  if (selection.empty()) return extract(archive, target, observer);
  // The selection is built inside the guard, so an exception thrown while building it is also
  // reported as a failed extraction. The return type is spelled out because the macro's early
  // return and the final return must agree on one type.
  return without_exceptions(texts::EXTRACT_OPERATION, [&]() -> Result<Report> {
    ZELT_ASSIGN_OR_RETURN(auto wanted, Selection::of(selection));
    // The options hold plain pointers; both the target and the selection outlive this call.
    return read_archive(archive, {.target = &target, .selection = &wanted}, observer);
  });
}

Result<Listing> list(const OsPath& archive, ProgressObserver& observer) {
  return without_exceptions(texts::LIST_OPERATION, [&]() -> Result<Listing> {
    // Local to the lambda, so a read that fails midway discards whatever was gathered and the
    // caller sees only the error.
    Listing listing;
    ZELT_ASSIGN_OR_RETURN(auto report, read_archive(archive, {.listing = &listing}, observer));
    // The pass returns its report separately from the listing it was pointed at, so the two are
    // joined here, once the read has succeeded.
    listing.report = std::move(report);
    return listing;
  });
}

}  // namespace zelt
