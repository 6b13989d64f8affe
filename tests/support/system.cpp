#include "support/system.hpp"

#include <stdexcept>

#include "engine/platform.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace zelt::testing {

#ifdef _WIN32
std::string missing_item_text() { return platform::os_error(ERROR_FILE_NOT_FOUND).text(); }
std::string name_taken_text() { return platform::os_error(ERROR_ALREADY_EXISTS).text(); }
std::string missing_folder_text() { return platform::os_error(ERROR_PATH_NOT_FOUND).text(); }
const std::uint64_t FILE_TIME_RESOLUTION_NS = 100;

void set_modified_ns(const std::filesystem::path& item, std::uint64_t nanoseconds_since_1970) {
  constexpr std::uint64_t ticks_to_1970 = 116'444'736'000'000'000;
  const std::uint64_t ticks = nanoseconds_since_1970 / 100 + ticks_to_1970;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // Backup semantics open folders too.
  HANDLE handle = CreateFileW(item.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool set = handle != INVALID_HANDLE_VALUE && SetFileTime(handle, nullptr, nullptr, &time);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!set) throw std::runtime_error("SetFileTime failed");
}
#else
std::string missing_item_text() { return platform::os_error(ENOENT).text(); }
std::string name_taken_text() { return platform::os_error(EEXIST).text(); }
std::string missing_folder_text() { return platform::os_error(ENOENT).text(); }
const std::uint64_t FILE_TIME_RESOLUTION_NS = 1;

void set_modified_ns(const std::filesystem::path& item, std::uint64_t nanoseconds_since_1970) {
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(nanoseconds_since_1970 / 1'000'000'000),
                              static_cast<long>(nanoseconds_since_1970 % 1'000'000'000)}};
  if (utimensat(AT_FDCWD, item.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}
#endif

}  // namespace zelt::testing
