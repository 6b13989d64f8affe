/*
 * Checks which system signals JobSignals derives from the window's state, frame by frame. The test
 * changes an AppState by hand through run() and end(), calls after_frame() as the window would,
 * and compares the words RecordingSignals has collected. JobSignals owns the recorder, which
 * writes to a vector of the test's, so the record can still be read after both are gone.
 */
#include "job_signals.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelt::ui {
namespace {

// Records every call as a word.
class RecordingSignals final : public SystemSignals {
 public:
  explicit RecordingSignals(std::vector<std::string>& calls) : calls_(calls) {}
  void keep_awake(bool awake) override { calls_.push_back(awake ? "awake" : "may sleep"); }
  void show_progress(TaskbarProgress kind, float fraction) override {
    // Indexed by the enum's value, so the order must follow that of TaskbarProgress.
    static constexpr const char* NAMES[] = {"none", "normal", "paused", "error"};
    // The fraction becomes a whole percentage, cut off: 0.25 is written as "normal 25".
    calls_.push_back(std::string(NAMES[static_cast<int>(kind)]) + " " +
                     std::to_string(static_cast<int>(fraction * 100)));
  }
  void attract_attention() override { calls_.push_back("flash"); }

 private:
  std::vector<std::string>& calls_;
};

// A state that is busy while its receiver is there.
void run(AppState& state, float progress) {
  // The sender is dropped at once. That does no harm, since only the receiver's presence makes the
  // state busy and nothing reads from it here.
  if (!state.busy()) state.job_receiver.emplace(make_channel<WorkerMessage>().second);
  state.progress = progress;
}

void end(AppState& state, std::string error_text) {
  state.job_receiver.reset();
  state.error_text = std::move(error_text);
}

TEST(JobSignals, ProgressKeepsTheMachineAwakeAndTheEndIsSignalled) {
  std::vector<std::string> calls;
  {
    JobSignals signals(std::make_unique<RecordingSignals>(calls));
    AppState state;
    // An idle state from the start is no end of a job, so nothing is told.
    signals.after_frame(state, true);
    EXPECT_TRUE(calls.empty());

    run(state, 0.25f);
    signals.after_frame(state, true);
    signals.after_frame(state, true);  // nothing new: nothing told
    run(state, 0.5f);
    signals.after_frame(state, true);
    // A dialog pauses the bar at the fraction it had, and closing it brings back "normal 50".
    signals.dialog_shown(true);
    signals.dialog_shown(false);
    end(state, "");
    signals.after_frame(state, true);  // in front: no flash
    EXPECT_EQ(calls, (std::vector<std::string>{"awake", "normal 25", "normal 50", "paused 50",
                                               "normal 50", "may sleep", "none 0"}));

    calls.clear();
    run(state, 0.1f);
    signals.after_frame(state, false);
    // With an error and the window in the background, the bar stays full in the error kind and
    // attention is called for.
    end(state, "Архив повреждён");
    signals.after_frame(state, false);
    signals.after_frame(state, false);  // the end is told once
    EXPECT_EQ(calls,
              (std::vector<std::string>{"awake", "normal 10", "may sleep", "error 100", "flash"}));

    calls.clear();
    run(state, 0);
    signals.after_frame(state, false);
  }
  // Destroyed during a job: the machine may sleep again.
  EXPECT_EQ(calls, (std::vector<std::string>{"awake", "normal 0", "may sleep"}));
}

}  // namespace
}  // namespace zelt::ui
