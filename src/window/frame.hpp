// One frame of the window: take in the job's messages, answer a close
// request, take dropped paths, and paint the screen.
#pragma once

#include <vector>

#include "screen.hpp"
#include "state.hpp"

namespace zelt::ui {

// What the window shell collected since the last frame.
struct FrameInput {
  bool close_requested = false;
  std::vector<OsPath> dropped;
};

// Runs one frame between the toolkit's NewFrame and Render. Returns true
// when the window is to close: asked to, while no job runs. A close asked
// for while busy cancels the job instead.
bool run_frame(AppState& state, FrameInput input, ShellServices& services);

}  // namespace zelt::ui
