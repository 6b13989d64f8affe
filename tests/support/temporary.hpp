// Temporary items created in a folder opened as pack and extract open it.
#pragma once

#include <filesystem>
#include <functional>
#include <utility>

#include "engine/platform/platform.hpp"

namespace zelt::testing {

Result<platform::TempFile> temp_file_in(const std::filesystem::path& folder);
Result<platform::TempDir> temp_dir_in(const std::filesystem::path& folder);

// While one lives, temporary files are named from the start, as where the
// file system cannot make a file without a name.
class NamedTemporaryFiles {
 public:
  NamedTemporaryFiles() { platform::test_seams().named_temporary_files = true; }
  ~NamedTemporaryFiles() { platform::test_seams().named_temporary_files = false; }
  NamedTemporaryFiles(const NamedTemporaryFiles&) = delete;
  NamedTemporaryFiles& operator=(const NamedTemporaryFiles&) = delete;
};

// While one lives, `hook` runs just before each temporary item is renamed
// to its final name.
class BeforeFinalRename {
 public:
  explicit BeforeFinalRename(std::function<void()> hook) {
    platform::test_seams().before_final_rename = std::move(hook);
  }
  ~BeforeFinalRename() { platform::test_seams().before_final_rename = nullptr; }
  BeforeFinalRename(const BeforeFinalRename&) = delete;
  BeforeFinalRename& operator=(const BeforeFinalRename&) = delete;
};

// Whether `folder`'s file system makes files without a name.
bool makes_nameless_files(const std::filesystem::path& folder);

}  // namespace zelt::testing
