// Runs a program to its end with its output streams sent to files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelt::testing {

// Runs `program` with `args` (UTF-8), standard output into `out` and
// standard error into `err`; returns the exit status, or -1 when it did not
// exit normally.
int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& out, const std::filesystem::path& err);

#ifndef _WIN32
// How a program ended: with an exit status, or by a signal.
struct Ending {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
  friend bool operator==(const Ending&, const Ending&) = default;
};

// A program started with `out` and `err` as its standard output and error
// (descriptors the caller keeps and may close once started), standard
// input from /dev/null and every signal handled as by default but those
// in `ignored`, as nohup would leave them.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                 int out, int err, const std::vector<int>& ignored = {});
  // Kills and reaps the program if it still runs.
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  void send(int signal) const;
  int pid() const { return pid_; }
  // Whether it has ended, without waiting; the ending is then kept for wait().
  bool ended();
  Ending wait();

 private:
  int pid_ = -1;
  std::optional<Ending> ending_;
};
#endif

}  // namespace zelt::testing
