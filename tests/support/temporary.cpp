/*
 * Each helper opens the folder first and moves the handle into the create call, so a folder that
 * cannot be opened returns its error before anything is created.
 */
#include "support/temporary.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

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

bool makes_nameless_files(const std::filesystem::path& folder) {
#ifdef _WIN32
  (void)folder;
  return false;
#else
  // O_TMPFILE makes an unnamed file inside the folder, so closing the descriptor leaves nothing to
  // delete.
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
#endif
}

}  // namespace zelt::testing
