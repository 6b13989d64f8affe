// The desktop window, one of the program's two front ends beside the command
// line (cli/cli.hpp).
#pragma once

#include <vector>

#include "zelt/engine.hpp"

namespace zelt::ui {

// Opens the desktop window; `args` (after the program name, as the operating
// system passed them) holds at most one initial path, or a job's form
// "--job KIND PATH..." (job_mode.hpp). Returns when the window has closed:
// 0, or for a job its exit status; 1 when the window could not be opened
// (the reason has then been shown in a message box or on standard error).
int run_window(const std::vector<OsPath>& args);

}  // namespace zelt::ui
