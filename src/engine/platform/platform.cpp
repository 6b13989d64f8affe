// The parts of the platform layer that are the same on every system.
#include <utility>

#include "engine/errors.hpp"
#include "engine/fill_buffer.hpp"
#include "engine/forward.hpp"
#include "engine/platform/platform.hpp"
#include "engine/platform/platform_shared.hpp"

namespace zelt::platform {

Status File::read_exact(std::span<std::uint8_t> buffer) { return fill_buffer(*this, buffer); }

Result<File> open_file_below(const OsPath& root, std::span<const std::string_view> below) {
  if (below.empty()) return File::open_no_follow(root);
  ZELT_ASSIGN_OR_RETURN(auto dir, Dir::open_no_follow(root));
  for (std::string_view folder : below.first(below.size() - 1)) {
    ZELT_ASSIGN_OR_RETURN(auto next, dir.open_dir(std::string(folder)));
    dir = std::move(next);
  }
  return dir.open_file(std::string(below.back()));
}

TempFile::TempFile(TempFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      folder_path_(std::move(other.folder_path_)),
      moves_by_link_(other.moves_by_link_),
      persisted_(std::exchange(other.persisted_, true)) {}

TempDir::TempDir(TempDir&& other) noexcept
    : parent_(std::move(other.parent_)),
      dir_(std::move(other.dir_)),
      name_(std::move(other.name_)),
      parent_path_(std::move(other.parent_path_)),
      persisted_(std::exchange(other.persisted_, true)) {}

TestSeams& test_seams() {
  static TestSeams seams;
  return seams;
}

namespace detail {

Result<std::string> temporary_name() {
  static constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".tmp";
  while (name.size() < 10) {
    std::uint8_t bytes[16];
    ZELT_TRY(random_bytes(bytes));
    for (std::uint8_t byte : bytes) {
      // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
      if (byte < 248 && name.size() < 10) name.push_back(ALPHABET[byte % 62]);
    }
  }
  return name;
}

OsPath shown_path(const OsPath& folder) {
  auto absolute = make_absolute(folder);
  return absolute ? *absolute : folder;
}

}  // namespace detail

Result<bool> TempDir::sibling_exists(const std::string& name) const { return parent_.exists(name); }

}  // namespace zelt::platform

namespace zelt {

std::optional<OsPath> final_component(const OsPath& path) {
  const std::optional<std::string> name = platform::final_component(path);
  if (!name) return std::nullopt;
  return platform::path_from_utf8(*name);
}

}  // namespace zelt
