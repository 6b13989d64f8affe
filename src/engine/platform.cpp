// The parts of the platform layer that are the same on every system.
#include <utility>

#include "engine/errors.hpp"
#include "engine/platform.hpp"

namespace zelt::platform {

// Builds whole-buffer reads and walks that refuse links from the calls each system supplies, and
// moves temporary items between objects. A walk opens one folder at a time through the handle of
// the one before, and a failing step ends it with that step's error.
Status File::read_exact(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto got = read_some(buffer);
    if (!got) return fail(got.error());
    // Zero bytes with room left means the data ended early; an empty buffer succeeds without
    // reading.
    if (*got == 0) return fail(end_of_data());
    buffer = buffer.subspan(*got);
  }
  return {};
}

Result<File> open_file_below(const OsPath& root, std::span<const std::string_view> below) {
  if (below.empty()) return File::open_no_follow(root);
  auto dir = Dir::open_no_follow(root);
  if (!dir) return fail(dir.error());
  for (std::string_view folder : below.first(below.size() - 1)) {
    auto next = dir->open_dir(std::string(folder));
    if (!next) return fail(next.error());
    *dir = std::move(*next);
  }
  return dir->open_file(std::string(below.back()));
}

// The source is left marked persisted, so the duty to delete the file passes to the new object.
TempFile::TempFile(TempFile&& other) noexcept
    : file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      persisted_(std::exchange(other.persisted_, true)) {}

TempDir::TempDir(TempDir&& other) noexcept
    : parent_(std::move(other.parent_)),
      dir_(std::move(other.dir_)),
      name_(std::move(other.name_)),
      persisted_(std::exchange(other.persisted_, true)) {}

Result<bool> TempDir::sibling_exists(const std::string& name) const { return parent_.exists(name); }

}  // namespace zelt::platform
