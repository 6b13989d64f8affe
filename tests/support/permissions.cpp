/*
 * Reads POSIX permission bits and the process's umask.
 */
#include "support/permissions.hpp"

#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zelt::testing {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

mode_t current_umask() {
  // umask can only be read by setting it, so the second call puts the old value back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace zelt::testing
#endif
