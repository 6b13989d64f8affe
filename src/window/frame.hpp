// One frame of the window: take in the job's messages, answer a close
// request and the keyboard, take dropped paths, and paint the screen; and
// when the shell may wait for input again after frames.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "job.hpp"
#include "keyboard.hpp"
#include "state.hpp"

namespace zelt::ui {

// What the window shell collected since the last frame.
struct FrameInput {
  bool close_requested = false;
  std::vector<OsPath> dropped;
  std::vector<KeyPress> keys;  // in the order pressed

  bool empty() const { return !close_requested && dropped.empty() && keys.empty(); }
};

// Takes what one frame handles out of what is pending: all of it but the
// keys after the first, which wait for the frames that follow, so that each
// key acts on the screen the key before it left.
FrameInput take_frame_input(FrameInput& pending);

// Runs one frame between the toolkit's NewFrame and Render. Returns true
// when the window is to close: asked to, while no job runs. A close asked
// for while busy cancels the job instead, and so does Escape.
bool run_frame(AppState& state, FrameInput input, ShellServices& services);

// Decides after each frame whether another must follow before the shell
// waits for input. A frame that took in input may have changed the state
// after it painted some pieces, and the toolkit itself settles hover, press
// and release a frame late; so frames go on until one takes in no input and
// paints exactly what the frame before it painted. The screen then shows
// the state as it is.
class FrameSettling {
 public:
  // Called after Render. `took_input` tells whether the frame took in input
  // of its own (FrameInput) and `input_waits` whether more is pending.
  bool another_frame(bool took_input, bool input_waits);

 private:
  // A runaway screen that never settles stops after this many frames.
  static constexpr int MOST_FRAMES = 8;
  std::uint64_t last_picture_ = 0;
  float last_width_ = 0;
  float last_height_ = 0;
  int unsettled_frames_ = 0;
};

}  // namespace zelt::ui
