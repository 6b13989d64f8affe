// Runs a program to its end with its output streams sent to files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelt::testing {

// Runs `program` with `args` (UTF-8), standard output into `out` and
// standard error into `err`; returns the exit status, or -1 when it did not
// exit normally.
int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& out, const std::filesystem::path& err);

}  // namespace zelt::testing
