#include <vector>

#include "ui.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

// Arguments arrive as UTF-16 and stay operating-system strings. What the
// program prints is UTF-8 ending in a bare line feed: the console is told
// to show UTF-8, and the streams pass bytes unchanged.
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#else
int main(int argc, char** argv) {
#endif
  std::vector<zelt::OsPath> args(argv + 1, argv + argc);
  return zelt::ui::run_command_line(args);
}
