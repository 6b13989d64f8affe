#include <cstdio>

#include "ui.hpp"

namespace zelt::ui {

int run_window(const std::vector<OsPath>&) {
  std::fputs("The window is not available in this build.\n", stderr);
  return 1;
}

}  // namespace zelt::ui
