#include "terminal.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zelt::cli {
namespace {

// Written by a signal handler (POSIX) or by the thread the console starts
// for its events (Windows); both may only touch lock-free atomics.
std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Records `number` if it is the first; false for any later one.
bool record_first(int number) {
  int none = 0;
  return first_signal.compare_exchange_strong(none, number);
}

// The bytes through the C runtime, which leaves the reason of a failure in
// errno (or not, hence EIO).
std::error_code write_bytes(StandardStream stream, std::string_view text) {
  FILE* const file = stream == StandardStream::Output ? stdout : stderr;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0)
    return {};
  return {errno != 0 ? errno : EIO, std::generic_category()};
}

#ifdef _WIN32
// The console behind `stream`, or nothing when it goes to a file, a pipe or
// nowhere.
std::optional<HANDLE> console_of(StandardStream stream) {
  const HANDLE handle =
      GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
    return std::nullopt;
  return handle;
}

constexpr int HANGUP = 1;
constexpr int INTERRUPT = 2;
constexpr int BREAK = 21;

// Set when the catcher ends; a closing console holds its handler until
// then, as the system ends the process once the handler returns.
class OperationEnded {
 public:
  OperationEnded() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~OperationEnded() {
    if (handle_) CloseHandle(handle_);
  }
  OperationEnded(const OperationEnded&) = delete;
  OperationEnded& operator=(const OperationEnded&) = delete;
  void reset() { ResetEvent(handle_); }
  void set() { SetEvent(handle_); }
  // The system gives a closing console a few seconds and then ends the
  // process whatever the handler does.
  void wait() { WaitForSingleObject(handle_, INFINITE); }

 private:
  HANDLE handle_;
};
// Lives as long as the process: the console's thread may wait on it at
// any time.
OperationEnded operation_ended;

BOOL WINAPI on_console_event(DWORD event) {
  int number = 0;
  switch (event) {
    case CTRL_C_EVENT: number = INTERRUPT; break;
    case CTRL_BREAK_EVENT: number = BREAK; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: number = HANGUP; break;
    default: return FALSE;
  }
  if (!record_first(number)) {
    remove_temporary_file_now();
    TerminateProcess(GetCurrentProcess(), 128 + number);
  }
  if (number == HANGUP) operation_ended.wait();
  return TRUE;
}
#else
constexpr std::array CAUGHT_SIGNALS{SIGINT, SIGTERM, SIGHUP};
// The handling found when the catcher was made, restored when it ends.
std::array<struct sigaction, CAUGHT_SIGNALS.size()> previous_actions{};
std::array<bool, CAUGHT_SIGNALS.size()> caught_here{};

void on_signal(int number) {
  if (record_first(number)) return;
  // A second signal ends the process as the signal itself would have; it
  // is delivered again as soon as this handler returns. The operation gets
  // no chance to clean up: what it would leave with a name goes first.
  remove_temporary_file_now();
  signal(number, SIG_DFL);
  raise(number);
}
#endif

}  // namespace

#ifdef _WIN32
std::optional<int> error_terminal_columns() {
  const std::optional<HANDLE> console = console_of(StandardStream::Error);
  if (!console) return std::nullopt;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(*console, &info)) return 80;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::error_code write_to(StandardStream stream, std::string_view text) {
  const std::optional<HANDLE> console = console_of(stream);
  if (!console) return write_bytes(stream, text);
  if (text.empty()) return {};
  const std::wstring wide = to_wide(text);
  DWORD written = 0;
  if (!WriteConsoleW(*console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
    return {static_cast<int>(GetLastError()), std::system_category()};
  }
  if (written != wide.size()) return {ERROR_WRITE_FAULT, std::system_category()};
  return {};
}

InterruptCatcher::InterruptCatcher() {
  first_signal = 0;
  operation_ended.reset();
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptCatcher::~InterruptCatcher() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  operation_ended.set();
}
#else
std::optional<int> error_terminal_columns() {
  if (!isatty(STDERR_FILENO)) return std::nullopt;
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

std::error_code write_to(StandardStream stream, std::string_view text) {
  return write_bytes(stream, text);
}

InterruptCatcher::InterruptCatcher() {
  first_signal = 0;
  for (std::size_t i = 0; i < CAUGHT_SIGNALS.size(); ++i) {
    caught_here[i] = false;
    if (sigaction(CAUGHT_SIGNALS[i], nullptr, &previous_actions[i]) != 0) continue;
    if (previous_actions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Reads and writes of the engine go on as if nothing had happened; the
    // operation notices the signal at its next progress event.
    action.sa_flags = SA_RESTART;
    caught_here[i] = sigaction(CAUGHT_SIGNALS[i], &action, nullptr) == 0;
  }
}

InterruptCatcher::~InterruptCatcher() {
  for (std::size_t i = 0; i < CAUGHT_SIGNALS.size(); ++i) {
    if (caught_here[i]) sigaction(CAUGHT_SIGNALS[i], &previous_actions[i], nullptr);
  }
}
#endif

int InterruptCatcher::caught() const { return first_signal.load(); }

}  // namespace zelt::cli
