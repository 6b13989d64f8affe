// The window's job mode: started by a file manager's verb, the window opens
// on the page of one operation, runs it at once on the given items with no
// dialog, and shows its progress, its cancel button and its outcome.
//
//   zelt --job pack PATH...      packs the items at the balanced level into
//                                NAME.zelt beside the first of them
//   zelt --job extract ARCHIVE   extracts into a new NAME_ZELT beside it
//   zelt --job test ARCHIVE      verifies the archive
//
// NAME is the item's (a file's without its extension) when there is one,
// the name of the items' folder when there are several.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zelt/engine.hpp"
#include "job.hpp"
#include "state.hpp"

namespace zelt::ui {

// True when the arguments ask for a job: "--job" comes first.
bool is_job_request(const std::vector<OsPath>& args);

struct JobRequest {
  JobKind kind = JobKind::Pack;
  std::vector<OsPath> paths;  // absolute
};

// The request of "--job KIND PATH..."; the usage text when it is none.
Result<JobRequest> parse_job_request(const std::vector<OsPath>& args);

// The target the job writes: the new archive beside the inputs, or the
// folder beside the archive the new folder goes into; empty for a test.
OsPath job_target(const JobRequest& request);

// The state a job's window starts in; its first frame starts the job.
AppState job_state(JobRequest request);

// The exit status of a job's window: 0 once the job succeeded, else 1.
int job_exit_status(const AppState& state);

// Runs the job without a window, where none can be opened, and returns
// the one-line summary or the error's text together with the exit status.
struct HeadlessOutcome {
  int status = 1;
  std::string text;
};
HeadlessOutcome run_job_without_window(const AppState& state);

// Explorer starts one process per selected item. The first of them gathers
// the paths that the others hand over until none has come for a moment,
// and returns the whole selection; the others hand theirs over and get
// nothing. Where nothing can be handed over, the paths come back as given.
std::optional<std::vector<OsPath>> gather_selection(std::vector<OsPath> paths);

}  // namespace zelt::ui
