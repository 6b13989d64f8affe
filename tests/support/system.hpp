// What differs between the systems the tests run on: the system's texts for
// the failures tests provoke, and setting a file's time to the nanosecond.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zelt::testing {

// The system failure texts, " (os error N)" included, for opening a name
// that does not exist and for renaming onto a name that is taken.
std::string missing_item_text();
std::string name_taken_text();

// The file system's time resolution: 1 ns on Linux, 100 ns on Windows.
extern const std::uint64_t FILE_TIME_RESOLUTION_NS;

// Sets the file's or folder's last-write time, truncated to the resolution.
void set_modified_ns(const std::filesystem::path& item, std::uint64_t nanoseconds_since_1970);

// The threads the test process runs now. Runtimes that start a thread of
// their own with the first one the process starts (ThreadSanitizer does)
// have done so before the first count.
std::size_t thread_count();
// Whether the count comes back to `count` within a few seconds (times the
// time scale): a joined thread leaves the system's list a moment after the
// join returns.
bool threads_return_to(std::size_t count);

// How many times longer than in a release build a test waits before it
// gives up; the build sets it higher for the sanitizers.
constexpr int TIME_SCALE = ZELT_TEST_TIME_SCALE;

}  // namespace zelt::testing
