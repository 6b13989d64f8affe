/*
 * Turns the busy flag of successive frames into edges: a rise or fall switches keep-awake, and a
 * fall also settles the taskbar. Progress from frames and dialogs passes through one filter that
 * drops repeats.
 */
#include "job_signals.hpp"

namespace zelt::ui {

JobSignals::~JobSignals() {
  if (busy_) system_->keep_awake(false);
}

void JobSignals::show(TaskbarProgress kind, float fraction) {
  if (kind == shown_ && (kind == TaskbarProgress::None || fraction == fraction_)) return;
  shown_ = kind;
  fraction_ = fraction;
  system_->show_progress(kind, fraction);
}

void JobSignals::after_frame(const AppState& state, bool window_in_front) {
  const bool busy = state.busy();
  if (busy != busy_) system_->keep_awake(busy);
  const bool ended = busy_ && !busy;
  busy_ = busy;
  if (busy) {
    show(dialog_ ? TaskbarProgress::Paused : TaskbarProgress::Normal, state.progress);
    return;
  }
  // Idle frames stop here, so an Error shown when the job ended is not cleared by the next frame.
  if (!ended) return;
  // A failure stays on the button until the next job; a success clears it.
  const bool failed = !state.error_text.empty();
  show(failed ? TaskbarProgress::Error : TaskbarProgress::None, failed ? 1.0f : 0.0f);
  if (!window_in_front) system_->attract_attention();
}

void JobSignals::dialog_shown(bool shown) {
  dialog_ = shown;
  if (busy_) show(shown ? TaskbarProgress::Paused : TaskbarProgress::Normal, fraction_);
}

}  // namespace zelt::ui
