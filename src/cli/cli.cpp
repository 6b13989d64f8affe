#include "ui.hpp"

namespace zelt::ui {

int run_command_line(const std::vector<OsPath>& args) {
  if (args.size() < 2) return run_window(args);
  return 1;
}

}  // namespace zelt::ui
