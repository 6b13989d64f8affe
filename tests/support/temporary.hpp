// Temporary items created in a folder opened as pack and extract open it.
#pragma once

#include <filesystem>

#include "engine/platform/platform.hpp"

namespace zelt::testing {

Result<platform::TempFile> temp_file_in(const std::filesystem::path& folder);
Result<platform::TempDir> temp_dir_in(const std::filesystem::path& folder);

}  // namespace zelt::testing
