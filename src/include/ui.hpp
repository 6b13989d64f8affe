// The program's two front ends. Both take the arguments after the program
// name, as the operating system passed them, and return the exit status.
#pragma once

#include <vector>

#include "engine.hpp"

namespace zelt::ui {

// Dispatches "pack OUT INPUT... | test ARCHIVE | extract ARCHIVE DIR"; with
// fewer than two arguments, or "--job" first, hands them to run_window instead.
int run_command_line(const std::vector<OsPath>& args);

// Opens the desktop window; `args` holds at most one initial path, or a
// job's form "--job KIND PATH..." (src/window/job_mode.hpp). Returns when the
// window has closed: 0, or for a job its exit status.
int run_window(const std::vector<OsPath>& args);

}  // namespace zelt::ui
