/*
 * Describes a folder tree as a map from relative name to text, so that two states can be compared
 * with ==.
 */
#include "support/snapshot.hpp"

#include "engine/platform/platform.hpp"
#include "support/scratch.hpp"

namespace zelt::testing {

namespace fs = std::filesystem;

std::uint64_t modified_ns(const fs::path& path) {
  auto info = platform::stat_path(path);
  // An item that cannot be examined counts as time 0 instead of failing.
  if (!info) return 0;
  return static_cast<std::uint64_t>(info->modified.seconds) * 1'000'000'000 +
         info->modified.nanoseconds;
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> items;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string name = generic_utf8_of(fs::relative(item.path(), folder));
    // Links must be tested first: is_directory follows them, and a link to a folder would pass for
    // a folder.
    if (item.is_symlink()) {
      items[name] = "link to " + fs::read_symlink(item.path()).string();
    } else if (item.is_directory()) {
      items[name] = "folder";
    } else {
      items[name] =
          "file " + std::to_string(modified_ns(item.path())) + " " + read_file(item.path());
    }
  }
  return items;
}

}  // namespace zelt::testing
