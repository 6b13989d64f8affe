#include <vector>

#include "ui.hpp"

#ifdef _WIN32
#include <windows.h>

// Arguments arrive as UTF-16 and stay operating-system strings; what the
// program prints is UTF-8, so the console is told to show it as such.
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
#else
int main(int argc, char** argv) {
#endif
  std::vector<zelt::OsPath> args(argv + 1, argv + argc);
  return zelt::ui::run_command_line(args);
}
