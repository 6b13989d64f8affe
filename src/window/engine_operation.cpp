/*
 * Turns a job into one engine call and hands back its report or error; a listing is also moved
 * into the place the job provides, if any.
 */
#include "engine_operation.hpp"

#include <utility>

namespace zelt::ui {

Result<Report> run_engine_operation(const Job& job, ProgressObserver& observer) {
  switch (job.kind) {
    case JobKind::Pack: return pack(job.inputs, job.target, job.level, observer);
    case JobKind::Extract:
      return extract(job.archive.value_or(OsPath()), job.target, job.names, observer);
    case JobKind::Test: return test(job.archive.value_or(OsPath()), observer);
    case JobKind::List: {
      auto listing = list(job.archive.value_or(OsPath()), observer);
      if (!listing) return fail(std::move(listing.error()));
      // Copied out first, because the move below may empty the listing.
      const Report report = listing->report;
      if (job.listing) *job.listing = std::move(*listing);
      return report;
    }
  }
  std::unreachable();
}

}  // namespace zelt::ui
