// The command line, one of the program's two front ends beside the window
// (window/window.hpp). It takes the arguments after the program name, as the
// operating system passed them, and returns the exit status.
#pragma once

#include <vector>

#include "zelt/engine.hpp"

namespace zelt::ui {

// Whether `args` ask the command line rather than the window: "--help",
// "--version", or two arguments and more, unless "--job" comes first. The
// window takes the rest: none, an initial path, or a job.
bool is_command_line(const std::vector<OsPath>& args);

// Dispatches "pack OUT INPUT... | test ARCHIVE | list ARCHIVE | extract
// ARCHIVE DIR [NAME...]", "--help" and "--version".
int run_command_line(const std::vector<OsPath>& args);

}  // namespace zelt::ui
