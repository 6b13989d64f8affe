#include <vector>

#include "cli.hpp"
#include "window.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace {

// zelt.exe is a GUI program: started from Explorer it has no standard
// handles at all, and a stream without one is left alone.
void pass_bytes_unchanged(DWORD handle_id, FILE* stream) {
  const HANDLE handle = GetStdHandle(handle_id);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) _setmode(_fileno(stream), _O_BINARY);
}

}  // namespace

// Arguments arrive as UTF-16 and stay operating-system strings. What the
// program prints is UTF-8 ending in a bare line feed: the streams pass bytes
// unchanged, and a console gets UTF-16 instead (src/cli/terminal), so its
// code page, which outlives the program, is left as it was. Both zelt.com
// and zelt.exe run the command line; zelt.exe prints only into the handles it
// inherited (a redirection, a pipe), but its exit status is the same.
int wmain(int argc, wchar_t** argv) {
  pass_bytes_unchanged(STD_OUTPUT_HANDLE, stdout);
  pass_bytes_unchanged(STD_ERROR_HANDLE, stderr);
#else
int main(int argc, char** argv) {
#endif
  std::vector<zelt::OsPath> args(argv + 1, argv + argc);
  if (zelt::ui::is_command_line(args)) return zelt::ui::run_command_line(args);
  // A job's window ends with its job's exit status.
  return zelt::ui::run_window(args);
}
