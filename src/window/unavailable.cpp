#include <cstdio>

#include "window.hpp"

namespace zelt::ui {

// A job asked of the window is not done: it fails.
int run_window(const std::vector<OsPath>& /*args*/) {
  std::fputs("The window is not available in this build.\n", stderr);
  return 1;
}

}  // namespace zelt::ui
