// The operation the window's jobs run outside the tests: the engine's pack,
// extract or test, chosen by the job's kind.
#pragma once

#include "zelt/engine.hpp"
#include "job.hpp"

namespace zelt::ui {

Result<Report> run_engine_operation(const Job& job, ProgressObserver& observer);

}  // namespace zelt::ui
