// Jobs: one engine operation on a worker thread of its own, reporting back
// to the window through a channel, and stopped through a shared flag.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "channel.hpp"
#include "dialogs.hpp"
#include "zelt/engine.hpp"
#include "zelt/text.hpp"

namespace zelt::ui {

struct AppState;

// A listing reads the chosen archive's entries for the extract and verify
// pages.
enum class JobKind : int { Pack, Extract, Test, List };

struct ProgressMessage {
  float fraction = 0;
  std::string label;
  std::string remaining;  // "осталось 0:24", or empty while it cannot be judged
};

// The last message of every job that does not fail internally.
struct FinishedMessage {
  std::variant<Report, std::string> outcome;  // the report, or the error's short rendering
};

using WorkerMessage = std::variant<ProgressMessage, FinishedMessage>;

// Asks the toolkit for a new frame; safe to call from any thread.
using RedrawRequest = std::function<void()>;

// The window's end of the redraw requests that jobs hold. A detached worker
// may ask for a frame after the window has closed, so its requests reach
// `wake` only while this source exists; destroying it waits for a request
// in progress and stops all later ones. It must be destroyed before
// whatever `wake` uses (the window toolkit) is shut down.
class RedrawSource {
 public:
  explicit RedrawSource(std::function<void()> wake);
  RedrawSource(const RedrawSource&) = delete;
  RedrawSource& operator=(const RedrawSource&) = delete;
  ~RedrawSource();
  // A request for jobs; it may outlive this source.
  RedrawRequest request() const;

 private:
  struct Line {
    std::mutex mutex;
    std::function<void()> wake;  // empty once the source is gone
  };
  std::shared_ptr<Line> line_;
};

// Set by the window thread when the user cancels; read by the worker.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Everything a worker needs, copied from the window's state when it starts.
struct Job {
  Sender<WorkerMessage> sender;
  RedrawRequest redraw;
  JobKind kind = JobKind::Pack;
  std::vector<OsPath> inputs;     // Pack only
  OsPath target;                  // the archive to write, or the folder to extract into
  std::optional<OsPath> archive;  // Extract and Test
  CompressionLevel level = CompressionLevel::Balance;
  CancelFlag cancel_requested;
  std::vector<std::string> names;    // Extract: only these entries, or all when empty
  std::shared_ptr<Listing> listing;  // List: filled by the operation before it returns
};

// Runs the operation of a job's kind: the engine's (engine_operation.hpp), or
// a test's.
using JobOperation = std::function<Result<Report>(const Job&, ProgressObserver&)>;

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
inline std::chrono::steady_clock::time_point steady_now() {
  return std::chrono::steady_clock::now();
}

inline constexpr int PROGRESS_INTERVAL_MS = 50;

// The window's observer: stops the operation once cancel is requested, and
// otherwise forwards progress at most once per PROGRESS_INTERVAL_MS, with
// the remaining time judged from the first event with bytes, as the
// terminal judges it. The sender must outlive it.
class WindowObserver final : public ProgressObserver {
 public:
  // `busy_until` as for RemainingTime.
  WindowObserver(CancelFlag cancel_requested, Sender<WorkerMessage>& sender, RedrawRequest redraw,
                 MonotonicClock clock, float busy_until = 1.0f);
  Status progress(float fraction, std::string_view label) override;
  Status progress_in_bytes(float fraction, std::string_view label, StageBytes bytes) override;

 private:
  CancelFlag cancel_requested_;
  Sender<WorkerMessage>& sender_;
  RedrawRequest redraw_;
  MonotonicClock clock_;
  std::chrono::steady_clock::time_point last_sent_;
  RemainingTime remaining_;
};

// The worker's body: runs the operation and sends one FinishedMessage. An
// exception ends it without one, which the window sees as a closed channel.
void run_worker(Job job, const JobOperation& operation, const MonotonicClock& clock);

// Runs the worker on a new detached thread. When no thread can be made the
// job is released at once, and the window sees a closed channel.
void start_worker(Job job, JobOperation operation);

// Takes in every waiting message of the running job, once per frame.
void take_in_messages(AppState& state);

// What the screen reaches beyond the state: the system dialogs, the redraw
// request handed to jobs, the operation a job runs, and the system's file
// manager, asked to show a new archive or folder (false when nothing could
// be asked). The dialogs must outlive it.
struct ShellServices {
  Dialogs& dialogs;
  RedrawRequest redraw;
  JobOperation operation;
  std::function<bool(const OsPath&)> show_in_file_manager;
};

// Asks for the page's target and starts the page's job, unless the user
// cancels the dialog. On the extract page with some entries unchecked it
// extracts the checked ones.
void start_job(AppState& state, ShellServices& services);

// Starts the page's job on a target already chosen.
void start_job_with_target(AppState& state, ShellServices& services, const OsPath& target);

// Starts reading the chosen archive's entries for the tree of the extract
// and verify pages, once for each archive chosen.
void start_listing_if_due(AppState& state, ShellServices& services);

}  // namespace zelt::ui
