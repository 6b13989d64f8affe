/*
 * Runs an operation on a detached thread and carries its progress and outcome into the window's
 * state. Starting a job resets the state, makes a channel and a cancel flag, keeps the receiver
 * and moves the sender into the worker. The worker's observer sends throttled progress, and a
 * final message follows the operation. The window drains the channel in take_in_messages; dropping
 * the receiver there ends the job for the window.
 */
#include "job.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "pages.hpp"
#include "state.hpp"
#include "texts.hpp"

namespace zelt::ui {
namespace {

FinishedMessage finish(Result<Report> result) {
  if (result) return {std::move(*result)};
  return {result.error().short_rendering()};
}

// Owns the job, so that its sender is released however the operation ends.
void run_job(Job job, const JobOperation& operation, const MonotonicClock& clock) {
  // The observer refers to the job's sender, so it is declared after the job is in place and is
  // destroyed before it.
  WindowObserver observer(job.cancel_requested, job.sender, job.redraw, clock,
                          job.kind == JobKind::Pack ? PACK_COMPRESSED_UP_TO : 1.0f);
  job.sender.send(finish(operation(job, observer)));
}

// Applies one message; false once the job has ended.
bool take_in(AppState& state, Received<WorkerMessage> received) {
  if (std::holds_alternative<ChannelEmpty>(received)) return false;
  // The sender went away without a final message: the operation threw or no thread could be
  // started. A pending listing is dropped too, or the next job's outcome would be taken for it.
  if (std::holds_alternative<ChannelClosed>(received)) {
    state.job_receiver.reset();
    state.pending_listing.reset();
    state.error_text = INTERRUPTED_TEXT;
    return false;
  }
  WorkerMessage& message = std::get<WorkerMessage>(received);
  if (auto* progress = std::get_if<ProgressMessage>(&message)) {
    state.progress = progress->fraction;
    state.stage_text = std::move(progress->label);
    state.remaining_text = std::move(progress->remaining);
    return true;
  }
  auto& outcome = std::get<FinishedMessage>(message).outcome;
  // The outcome lives in the received message, not in the channel, so it stays valid after the
  // receiver is gone.
  state.job_receiver.reset();
  // A listing fills the tree, or shows why the archive cannot be read.
  if (std::shared_ptr<Listing> listing = std::exchange(state.pending_listing, nullptr)) {
    if (std::holds_alternative<Report>(outcome)) {
      // The worker filled the listing before it sent the final message, so its contents can be
      // moved out here.
      state.contents.emplace(std::move(*listing));
      state.contents->set_filter(state.filter_text);
    } else {
      state.error_text = std::move(std::get<std::string>(outcome));
    }
    return false;
  }
  if (auto* report = std::get_if<Report>(&outcome)) {
    state.last_report = std::move(*report);
  } else {
    state.error_text = std::move(std::get<std::string>(outcome));
  }
  return false;
}

std::optional<OsPath> ask_target(const AppState& state, Dialogs& dialogs) {
  switch (state.page) {
    case CreatePage: return ask_save_target(state, dialogs);
    case ExtractPage: return ask_extract_target(state, dialogs);
    // Verifying writes nothing. The empty path still counts as a target, whereas nullopt would
    // keep the job from starting.
    case VerifyPage: return OsPath();
  }
  return std::nullopt;
}

}  // namespace

RedrawSource::RedrawSource(std::function<void()> wake) : line_(std::make_shared<Line>()) {
  line_->wake = std::move(wake);
}

RedrawSource::~RedrawSource() {
  const std::lock_guard lock(line_->mutex);
  line_->wake = nullptr;
}

RedrawRequest RedrawSource::request() const {
  // Captures the shared line rather than the source, which may be gone by then. The wake function
  // runs under the mutex, so it must not make a request itself or destroy the source.
  return [line = line_] {
    const std::lock_guard lock(line->mutex);
    if (line->wake) line->wake();
  };
}

// The clock is declared before last_sent_, which is initialised by calling it. Counting from
// construction also holds back progress during the first interval.
WindowObserver::WindowObserver(CancelFlag cancel_requested, Sender<WorkerMessage>& sender,
                               RedrawRequest redraw, MonotonicClock clock, float busy_until)
    : cancel_requested_(std::move(cancel_requested)),
      sender_(sender),
      redraw_(std::move(redraw)),
      clock_(std::move(clock)),
      last_sent_(clock_()),
      remaining_(busy_until) {}

Status WindowObserver::progress(float fraction, std::string_view label) {
  // Checked before the throttle, so that a cancel is noticed even by calls whose progress is not
  // sent.
  if (cancel_requested_->load()) return fail(EngineError::message(std::string(CANCELLED_TEXT)));
  const auto since_last =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - last_sent_);
  // Whole milliseconds are compared, so 50.9 ms counts as 50 and is still held back, while 51 ms
  // passes. A held-back event is dropped, not sent later.
  if (since_last.count() <= PROGRESS_INTERVAL_MS) return {};
  sender_.send(ProgressMessage{fraction, std::string(label), remaining_.text(clock_(), fraction)});
  redraw_();
  last_sent_ = clock_();
  return {};
}

Status WindowObserver::progress_in_bytes(float fraction, std::string_view label, StageBytes) {
  // Marked even when the throttle drops the event, and before progress asks for the remaining
  // time.
  remaining_.mark(clock_(), fraction);
  return progress(fraction, label);
}

void run_worker(Job job, const JobOperation& operation, const MonotonicClock& clock) {
  // Copied first, because the job is moved away below and the request is needed after it is gone.
  const RedrawRequest redraw = job.redraw;
  try {
    run_job(std::move(job), operation, clock);
  } catch (...) {
    // An internal fault ends the job without its final message; the window
    // reports it as interrupted instead of the whole program going down.
  }
  // By now the sender is released, so the frame asked for here finds the final message or a closed
  // channel. Asked for earlier, it could find the channel still empty.
  redraw();
}

void start_worker(Job job, JobOperation operation) {
  try {
    std::thread([job = std::move(job), operation = std::move(operation)]() mutable {
      run_worker(std::move(job), operation, steady_now);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the job: it has been released with its sender, so the
    // next frame finds the channel closed and shows the job as interrupted.
  }
}

void take_in_messages(AppState& state) {
  // The receiver is tested again on each round, since taking in a final message resets it.
  while (state.job_receiver && take_in(state, state.job_receiver->try_receive())) {
  }
}

void start_job(AppState& state, ShellServices& services) {
  const std::optional<OsPath> target = ask_target(state, services.dialogs);
  if (target) start_job_with_target(state, services, *target);
}

void start_job_with_target(AppState& state, ShellServices& services, const OsPath& target) {
  reset_outcome(state);
  state.progress = 0;
  state.remaining_text.clear();
  state.stage_text = PREPARING_TEXT;
  state.close_refused = false;
  // Each job gets a flag of its own. Clearing a shared one could revive an earlier worker that has
  // been cancelled but has not stopped yet.
  state.cancel_requested = std::make_shared<std::atomic<bool>>(false);
  auto [sender, receiver] = make_channel<WorkerMessage>();
  state.job_receiver.emplace(std::move(receiver));
  Job job{.sender = std::move(sender),
          .redraw = services.redraw,
          .kind = job_kind_of(state.page),
          .inputs = state.selection,
          .target = target,
          .archive = state.archive,
          .level = LEVEL_NUMBERS[state.level_choice],
          .cancel_requested = state.cancel_requested,
          .names = {},
          .listing = nullptr};
  // With everything checked, or no tree read, the names stay empty and the whole archive is
  // extracted.
  if (state.page == ExtractPage && state.contents && !state.contents->all_checked()) {
    job.names = state.contents->selection();
  }
  start_worker(std::move(job), services.operation);
}

void start_listing_if_due(AppState& state, ShellServices& services) {
  // A file manager's job shows its own outcome, which a listing would clear.
  if (state.job_mode || state.page == CreatePage || !state.archive || state.busy() ||
      state.contents_of == state.archive) {
    return;
  }
  state.contents.reset();
  // Recorded before the outcome is known, so an archive that cannot be read is not tried again on
  // every call. While another job runs, the early return leaves this unset and the listing stays
  // due.
  state.contents_of = state.archive;
  state.error_text.clear();
  state.progress = 0;
  state.stage_text = PREPARING_TEXT;
  state.close_refused = false;
  state.cancel_requested = std::make_shared<std::atomic<bool>>(false);
  // Shared with the worker, which fills it. Its presence also tells take_in that the final message
  // belongs to a listing.
  state.pending_listing = std::make_shared<Listing>();
  auto [sender, receiver] = make_channel<WorkerMessage>();
  state.job_receiver.emplace(std::move(receiver));
  Job job{.sender = std::move(sender),
          .redraw = services.redraw,
          .kind = JobKind::List,
          .inputs = {},
          .target = {},
          .archive = state.archive,
          .level = CompressionLevel::Balance,
          .cancel_requested = state.cancel_requested,
          .names = {},
          .listing = state.pending_listing};
  start_worker(std::move(job), services.operation);
}

}  // namespace zelt::ui
