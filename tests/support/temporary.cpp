#include "support/temporary.hpp"

namespace zelt::testing {

Result<platform::TempFile> temp_file_in(const std::filesystem::path& folder) {
  auto opened = platform::Dir::open_to_add(folder);
  if (!opened) return fail(opened.error());
  return platform::TempFile::create_in(std::move(*opened), folder);
}

Result<platform::TempDir> temp_dir_in(const std::filesystem::path& folder) {
  auto opened = platform::Dir::open_to_add(folder);
  if (!opened) return fail(opened.error());
  return platform::TempDir::create_in(std::move(*opened), folder);
}

}  // namespace zelt::testing
