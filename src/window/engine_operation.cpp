#include "engine_operation.hpp"

#include <utility>

namespace zelt::ui {

Result<Report> run_engine_operation(const Job& job, ProgressObserver& observer) {
  switch (job.kind) {
    case JobKind::Pack: return pack(job.inputs, job.target, job.level, observer);
    case JobKind::Extract: return extract(job.archive.value_or(OsPath()), job.target, observer);
    case JobKind::Test: return test(job.archive.value_or(OsPath()), observer);
  }
  std::unreachable();
}

}  // namespace zelt::ui
