/*
 * Counts the process's threads from the system's own list, a snapshot on Windows and /proc
 * elsewhere, and polls that count until it matches.
 */
#include "support/threads.hpp"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <filesystem>
#endif

namespace zelt::testing {

#ifdef _WIN32
std::size_t running_threads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // The snapshot covers the whole system, so threads of other processes are left out here.
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  }
  CloseHandle(snapshot);
  return count;
}
#else
std::size_t running_threads() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}
#endif

bool threads_return_to(std::size_t expected) {
  // With 1 ms of sleep after each try, false comes after three seconds at the earliest.
  for (int attempt = 0; attempt < 3000; ++attempt) {
    if (running_threads() == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace zelt::testing
