// What the command line asks of the system: writing to its standard streams
// and to the terminal or console behind them, and the interrupts that stop
// an operation. The one file of the command line that calls POSIX or Win32.
#pragma once

#include <optional>
#include <string_view>
#include <system_error>

namespace zelt::cli {

// The width in columns of the terminal that standard error goes to, or
// nothing when it goes to a file, a pipe or anything else.
std::optional<int> error_terminal_columns();

enum class StandardStream { Output, Error };

// Writes `text` (UTF-8) to `stream` in one piece and flushes it. A Windows
// console gets it as UTF-16 through the console itself: handed the bytes,
// the C runtime passes them on one at a time and the console shows U+FFFD
// for each byte of a character beyond ASCII. Anywhere else, and on Linux
// always, the bytes go out unchanged. Returns the failure, if any: an errno
// value, or on a Windows console the system's error code.
std::error_code write_to(StandardStream stream, std::string_view text);

// While one lives, SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break
// and closing the console) are caught: the first is only recorded, for the
// running operation to notice and stop; a second ends the process at once,
// after removing a pack's named temporary file (remove_temporary_file_now).
// Signals that were ignored when the program started (nohup) stay ignored.
// At most one may exist at a time.
class InterruptCatcher {
 public:
  InterruptCatcher();
  // Restores the handling found at construction. On Windows a console that
  // is closing waits for this, so that the operation can clean up first.
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

  // The number of the first signal caught, or 0. On Windows Ctrl+C counts
  // as SIGINT (2), Ctrl+Break as SIGBREAK (21) and a closing console as
  // SIGHUP (1).
  int caught() const;
};

}  // namespace zelt::cli
