/*
 * Gives tests the system-dependent facts and actions they need: error texts, setting a file's
 * time, and counting the process's threads. Each thread count first makes sure that the runtime's
 * helper threads exist, so that counts taken before and after an operation can be compared.
 * threads_return_to polls that count, since a finished thread may stay listed for a moment.
 */
#include "support/system.hpp"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/platform/platform.hpp"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace zelt::testing {

namespace {

// Starts a thread once, so that whatever the runtime starts beside the first
// thread (the sanitizers' own) is there before any count is taken.
void start_runtime_threads() {
  // The initialiser of a static runs once, even with concurrent callers, so later calls start no
  // thread.
  static const bool started = [] {
#ifdef _WIN32
    std::thread([] {}).join();
#else
    // The system may list a joined thread a moment longer, and a count taken
    // then would include it for good: wait until its entry is gone.
    long id = 0;
    // The kernel's thread id is the entry's name under /proc/self/task. join makes it readable
    // here without a race.
    std::thread([&id] { id = syscall(SYS_gettid); }).join();
    const std::filesystem::path entry = "/proc/self/task/" + std::to_string(id);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5) * TIME_SCALE;
    std::error_code error;
    // An error makes exists return false and ends the wait, and the deadline bounds it if the
    // entry stays.
    while (std::filesystem::exists(entry, error) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#endif
    return true;
  }();
  (void)started;
}

}  // namespace

bool threads_return_to(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5) * TIME_SCALE;
  // The count must match exactly, so having fewer threads than `count` also keeps it waiting.
  while (thread_count() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

#ifdef _WIN32
std::string missing_item_text() { return platform::os_error(ERROR_FILE_NOT_FOUND).text(); }
std::string name_taken_text() { return platform::os_error(ERROR_ALREADY_EXISTS).text(); }
// FILETIME counts in steps of 100 ns, so finer differences are lost.
const std::uint64_t FILE_TIME_RESOLUTION_NS = 100;

void set_modified_ns(const std::filesystem::path& item, std::uint64_t nanoseconds_since_1970) {
  constexpr std::uint64_t ticks_to_1970 = 116'444'736'000'000'000;
  // The division drops the remainder: 1,000,000,050 ns become 10,000,000 ticks, to which the
  // distance from 1601, where FILETIME starts, is added.
  const std::uint64_t ticks = nanoseconds_since_1970 / 100 + ticks_to_1970;
  // The casts split the ticks into the low and the high 32 bits.
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // Backup semantics open folders too.
  HANDLE handle =
      CreateFileW(item.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool set = handle != INVALID_HANDLE_VALUE && SetFileTime(handle, nullptr, nullptr, &time);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!set) throw std::runtime_error("SetFileTime failed");
}

std::size_t thread_count() {
  start_runtime_threads();
  HANDLE threads = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (threads == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateToolhelp32Snapshot failed");
  std::size_t count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(threads, &entry); more; more = Thread32Next(threads, &entry)) {
    // The snapshot lists the threads of the whole system, so only those of this process are
    // counted.
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  }
  CloseHandle(threads);
  return count;
}
#else
std::string missing_item_text() { return platform::os_error(ENOENT).text(); }
std::string name_taken_text() { return platform::os_error(EEXIST).text(); }
const std::uint64_t FILE_TIME_RESOLUTION_NS = 1;

void set_modified_ns(const std::filesystem::path& item, std::uint64_t nanoseconds_since_1970) {
  // UTIME_OMIT leaves the access time alone. The rest is split into seconds and remainder:
  // 1,500,000,000 ns become 1 s and 500,000,000 ns.
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(nanoseconds_since_1970 / 1'000'000'000),
                              static_cast<long>(nanoseconds_since_1970 % 1'000'000'000)}};
  if (utimensat(AT_FDCWD, item.c_str(), times, 0) != 0)
    throw std::runtime_error("utimensat failed");
}

std::size_t thread_count() {
  start_runtime_threads();
  std::size_t count = 0;
  // The folder has one entry for each thread of the process, the calling one included.
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}
#endif

}  // namespace zelt::testing
