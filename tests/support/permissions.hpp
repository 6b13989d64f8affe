// Permission bits, which exist on Linux only.
#pragma once

#ifndef _WIN32
#include <sys/types.h>

#include <filesystem>

namespace zelt::testing {

// The item's permission bits (with set-id and sticky), not following a link.
mode_t mode_of(const std::filesystem::path& path);

// The process's file-creation mask, left as it was.
mode_t current_umask();

}  // namespace zelt::testing
#endif
