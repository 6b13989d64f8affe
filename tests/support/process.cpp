/*
 * Starts programs with redirected streams and turns the way they ended into plain values. Windows
 * gets a single quoted command line, other systems an argv array through fork and execv.
 * run_program blocks until the child ends, while RunningProgram leaves it running to be signalled
 * and polled. There, ending_ also records that the child has been reaped: once it is set, ended
 * and wait answer from it and the destructor leaves the pid alone.
 */
#include "support/process.hpp"

#ifdef _WIN32
#include <windows.h>

#include "engine/text/utf16.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zelt::testing {

#ifdef _WIN32
namespace {

std::wstring wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return {units.begin(), units.end()};
}

// One argument quoted so that the C runtime's parser gives it back unchanged.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special to the parser only in front of a quote, so a run is held back until
    // the next character is known. Before a quote, n become 2n + 1, the last one escaping the
    // quote: one becomes three. Before anything else they stay as they are.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // A run at the end stands before the closing quote and is doubled, or it would escape that
  // quote.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// The TRUE makes the handle inheritable, without which the child could not use it as a standard
// stream.
HANDLE inheritable_output(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                     nullptr);
}

}  // namespace

int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& out, const std::filesystem::path& err) {
  std::wstring command = quoted(program.native());
  for (const std::string& arg : args) command += L" " + quoted(wide(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable_output(out);
  startup.hStdError = inheritable_output(err);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line, so it gets the string's own mutable buffer.
  const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // The child has its own inherited copies, so these are closed whether or not it started.
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(status);
}
#else
int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& out, const std::filesystem::path& err) {
  // The pointers borrow from `program` and `args`, and execv needs the closing null.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent, which would otherwise run or be flushed twice.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Exit status 3 gives {3, 0}; death by SIGKILL gives {-1, 9}.
Ending ending_of(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  return {-1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

RunningProgram::RunningProgram(const std::filesystem::path& program,
                               const std::vector<std::string>& args, int out, int err,
                               const std::vector<int>& ignored) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // A test runner may have ignored or blocked signals; the program under
    // test starts as from an interactive shell.
    for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
    // Must follow the loop, which would reset these too. Ignored signals stay ignored across
    // execv.
    for (const int number : ignored) signal(number, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

RunningProgram::~RunningProgram() {
  // A reaped pid may already belong to another process, so it must not be killed.
  if (pid_ <= 0 || ending_) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void RunningProgram::send(int signal) const { kill(pid_, signal); }

bool RunningProgram::ended() {
  if (ending_) return true;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  ending_ = ending_of(status);
  return true;
}

Ending RunningProgram::wait() {
  if (!ending_) {
    int status = 0;
    waitpid(pid_, &status, 0);
    ending_ = ending_of(status);
  }
  return *ending_;
}
#endif

}  // namespace zelt::testing
