#include <vector>

#include "ui.hpp"

int main(int argc, char** argv) {
  std::vector<zelt::OsPath> args(argv + 1, argv + argc);
  return zelt::ui::run_command_line(args);
}
