// What showing an archive's contents costs the window: the listing and the
// tree built from it against a plain verification, then the frames of the
// extract page while its tree is scrolled with every folder open. Painted
// without a display, so a frame is the processor time to lay it out and
// fill its draw lists, not the GPU's. Run by make bench:
//   contents_tree_bench ARCHIVE
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "contents_view.hpp"
#include "window_fixture.hpp"

namespace zelt::ui {
namespace {

const char* g_archive = nullptr;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

using ContentsTreeBench = WindowFixture;

TEST_F(ContentsTreeBench, OpensAndScrolls) {
  ASSERT_NE(g_archive, nullptr) << "usage: contents_tree_bench ARCHIVE";
  const OsPath archive = OsPath(g_archive);
  SilentObserver observer;

  Clock::time_point start = Clock::now();
  ASSERT_TRUE(zelt::test(archive, observer));
  const double test_seconds = seconds_since(start);

  start = Clock::now();
  auto listing = zelt::list(archive, observer);
  ASSERT_TRUE(listing) << listing.error().short_rendering();
  const std::size_t entries = listing->entries.size();
  state.page = ExtractPage;
  add_paths(state, {archive});
  state.contents.emplace(std::move(*listing));
  frame();
  const double open_seconds = seconds_since(start);

  ContentsTree& tree = *state.contents;
  start = Clock::now();
  for (ContentsTree::Row row = 0; row < tree.size(); ++row) {
    if (tree.is_folder(row) && !tree.is_open(row)) tree.set_open(row, true);
  }
  const double open_all_seconds = seconds_since(start);

  // The wheel over the tree, a frame per notch, as a user scrolls...
  hover(500, 400);
  std::vector<double> frames;
  for (int i = 0; i < 600; ++i) {
    start = Clock::now();
    scroll_down();
    frames.push_back(seconds_since(start));
  }
  // And a page at a time from the end back up, as with the keys.
  press_key(Key::End);
  for (int i = 0; i < 600; ++i) {
    start = Clock::now();
    press_key(Key::PageUp);
    frames.push_back(seconds_since(start));
  }
  std::printf("entries %zu, rows shown %zu, last offset %zu\n", entries, tree.shown().size(),
              state.scroll_offset);
  std::printf("test %.3f s, list and tree %.3f s (%.2f x test), every folder opened %.3f s\n",
              test_seconds, open_seconds, open_seconds / test_seconds, open_all_seconds);
  std::printf("frames while scrolling: median %.2f ms, 99th percentile %.2f ms, longest %.2f ms\n",
              1e3 * quantile(frames, 0.5), 1e3 * quantile(frames, 0.99),
              1e3 * quantile(frames, 1.0));
}

}  // namespace
}  // namespace zelt::ui

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) zelt::ui::g_archive = argv[1];
  return RUN_ALL_TESTS();
}
