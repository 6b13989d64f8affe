#include <cstdio>

#include "ui.hpp"

namespace zelt::ui {

// A job asked of the window is not done: it fails.
int run_window(const std::vector<OsPath>& args) {
  std::fputs("The window is not available in this build.\n", stderr);
  return !args.empty() && args.front() == OsPath("--job") ? 1 : 0;
}

}  // namespace zelt::ui
