#include "job_mode.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "engine_operation.hpp"
#include "zelt/text.hpp"

namespace zelt::ui {
namespace {

constexpr std::string_view JOB_USAGE =
    "--job pack PATH... | --job extract ARCHIVE | --job test ARCHIVE";

// Command words are ASCII and compared exactly.
bool is_word(const OsPath& argument, std::string_view word) {
  return argument.native() == OsPath(word).native();
}

std::optional<JobKind> kind_of(const OsPath& word) {
  if (is_word(word, "pack")) return JobKind::Pack;
  if (is_word(word, "extract")) return JobKind::Extract;
  if (is_word(word, "test")) return JobKind::Test;
  return std::nullopt;
}

// The path as the system's path rules make it absolute; unchanged where
// they cannot, and the job then fails on it with the engine's message.
OsPath absolute_path(const OsPath& path) {
  std::error_code failure;
  OsPath full = std::filesystem::absolute(path, failure).lexically_normal();
  if (failure) return path;
  // "folder/" names the folder itself.
  if (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
  return full;
}

bool is_folder(const OsPath& path) {
  std::error_code failure;
  return std::filesystem::is_directory(path, failure);
}

// A folder keeps its whole name, a file loses its extension. Kept as the
// system's path, so that a name that is no valid text stays as it is.
OsPath archive_name(const std::vector<OsPath>& inputs) {
  const OsPath& first = inputs.front();
  std::optional<OsPath> name;
  if (inputs.size() > 1) name = final_component(first.parent_path());
  // A single item, or items at the root of a drive: named after the first.
  if (!name) {
    name = final_component(first);
    if (name && !is_folder(first)) name = name->stem();
  }
  OsPath archive = name.value_or(OsPath("archive"));
  archive += ".zelt";
  return archive;
}

// The page that shows a job of `kind`; a listing is shown on the page it
// lists for, which a job from the command line never is.
Page page_of(JobKind kind) {
  switch (kind) {
    case JobKind::Pack: return CreatePage;
    case JobKind::Extract: return ExtractPage;
    case JobKind::Test:
    case JobKind::List: break;
  }
  return VerifyPage;
}

// Gives the engine's messages the place they would have anyway.
class SilentObserver final : public ProgressObserver {
 public:
  Status progress(float, std::string_view) override { return {}; }
};

}  // namespace

bool is_job_request(const std::vector<OsPath>& args) {
  return !args.empty() && is_word(args.front(), "--job");
}

Result<JobRequest> parse_job_request(const std::vector<OsPath>& args) {
  const auto usage = [] { return fail(EngineError::message(std::string(JOB_USAGE))); };
  if (args.size() < 3 || !is_job_request(args)) return usage();
  const std::optional<JobKind> kind = kind_of(args[1]);
  if (!kind) return usage();
  if (*kind != JobKind::Pack && args.size() != 3) return usage();
  JobRequest request{*kind, {}};
  for (auto at = args.begin() + 2; at != args.end(); ++at)
    request.paths.push_back(absolute_path(*at));
  return request;
}

OsPath job_target(const JobRequest& request) {
  switch (request.kind) {
    case JobKind::Pack: return request.paths.front().parent_path() / archive_name(request.paths);
    case JobKind::Extract: return request.paths.front().parent_path();
    case JobKind::Test:
    case JobKind::List: return OsPath();
  }
  return OsPath();
}

AppState job_state(JobRequest request) {
  AppState state;
  state.job_mode = true;
  state.page = page_of(request.kind);
  state.pending_target = job_target(request);
  if (request.kind == JobKind::Pack) {
    state.selection = std::move(request.paths);
  } else {
    state.archive = std::move(request.paths.front());
  }
  return state;
}

int job_exit_status(const AppState& state) {
  return !state.busy() && state.last_report && state.error_text.empty() ? 0 : 1;
}

HeadlessOutcome run_job_without_window(const AppState& state) {
  auto [sender, receiver] = make_channel<WorkerMessage>();
  const Job job{std::move(sender),
                [] {},
                job_kind_of(state.page),
                state.selection,
                state.pending_target.value_or(OsPath()),
                state.archive,
                LEVEL_NUMBERS[state.level_choice],
                state.cancel_requested,
                {},
                nullptr};
  SilentObserver observer;
  const Result<Report> outcome = run_engine_operation(job, observer);
  if (!outcome) return {1, outcome.error().short_rendering()};
  return {0, format_report(*outcome)};
}

#ifndef _WIN32
// A Linux file manager hands a multi-selection to one process.
std::optional<std::vector<OsPath>> gather_selection(std::vector<OsPath> paths) { return paths; }
#endif

}  // namespace zelt::ui
