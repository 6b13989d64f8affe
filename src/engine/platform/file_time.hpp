// A last-write time as the file system reports it: a plain value shared by
// the platform layer, which reads and sets it, and the format, which
// stores it, without the format depending on the platform layer.
#pragma once

#include <compare>
#include <cstdint>

namespace zelt::platform {

// Relative to 1970-01-01 UTC.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // 0 to 999999999
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

}  // namespace zelt::platform
