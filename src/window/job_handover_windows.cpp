// One job for a multi-selection in Explorer, which starts the verb's command
// once per selected item. The processes meet at a named pipe whose name
// comes from the session and the items' folder: the one that creates it
// runs the job and takes in the paths of the others as they connect, until
// none has come for a quiet spell; each of the others writes its paths, waits for
// the one byte that says they were taken, and ends. A process that comes
// too late finds no pipe and runs a job of its own. The pipe's default
// security lets only its creator's user write to it, and a process hands
// its paths only to one of its own user.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "job_mode.hpp"

namespace zelt::ui {
namespace {

// The quiet spell: before any other process has come, short, so that a
// single item's job starts at once; once one has, a selection is coming in,
// and on a loaded machine the processes Explorer started together may reach
// the pipe seconds apart.
constexpr DWORD QUIET_MS = 500;
constexpr DWORD SELECTION_QUIET_MS = 3000;
// How long one connected process may take to write its paths.
constexpr DWORD TRANSFER_MS = 2000;
// How long a process waits for the pipe while the job's process serves the
// others one by one.
constexpr DWORD BUSY_PIPE_MS = 30000;
constexpr DWORD PIPE_BUFFER = 64 * 1024;
constexpr std::uint8_t TAKEN = 1;
// One process hands over one path; a longer message is no hand-over.
constexpr std::uint32_t MOST_MESSAGE_BYTES = 1 << 20;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Items selected together are in one folder; Windows compares names
// without case.
std::wstring pipe_name(const OsPath& first) {
  std::wstring folder = first.parent_path().native();
  CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const wchar_t c : folder) hash = (hash ^ static_cast<std::uint16_t>(c)) * 0x100000001b3;
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  wchar_t digits[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = L"0123456789abcdef"[hash & 15];
  digits[16] = L'\0';
  return L"\\\\.\\pipe\\ZELT-pack-" + std::to_wstring(session) + L"-" + digits;
}

// The paths as one message: its length in bytes, then each path followed
// by a NUL.
std::string message_of(const std::vector<OsPath>& paths) {
  std::wstring text;
  for (const OsPath& path : paths) {
    text += path.native();
    text.push_back(L'\0');
  }
  const auto length = static_cast<std::uint32_t>(text.size() * sizeof(wchar_t));
  std::string message(reinterpret_cast<const char*>(&length), sizeof length);
  message.append(reinterpret_cast<const char*>(text.data()), length);
  return message;
}

void split_into(std::wstring_view text, std::vector<OsPath>& paths) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(L'\0'), text.size());
    if (end > 0) paths.emplace_back(std::wstring(text.substr(0, end)));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// An overlapped call on the pipe, waited for at most `timeout`; true when it
// completed. One that did not is cancelled and its end awaited, so that
// nothing writes into `overlapped` after the return.
bool finished(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, DWORD timeout,
              DWORD& transferred) {
  if (!started) {
    const DWORD code = GetLastError();
    if (code == ERROR_PIPE_CONNECTED) return true;
    if (code != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(overlapped.hEvent, timeout) != WAIT_OBJECT_0) CancelIo(pipe);
  }
  return GetOverlappedResult(pipe, &overlapped, &transferred, TRUE) != FALSE;
}

// Reads one client's paths and says they were taken. False when the
// client gave up or sent a message that cannot be one.
bool take_paths(HANDLE pipe, HANDLE event, std::vector<OsPath>& paths) {
  std::string message;
  std::vector<char> buffer(PIPE_BUFFER);
  std::uint32_t length = 0;
  while (message.size() < sizeof length || message.size() < sizeof length + length) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD got = 0;
    const BOOL started =
        ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &overlapped);
    if (!finished(pipe, overlapped, started, TRANSFER_MS, got) || got == 0) return false;
    message.append(buffer.data(), got);
    if (message.size() >= sizeof length) {
      std::memcpy(&length, message.data(), sizeof length);
      if (length > MOST_MESSAGE_BYTES || length % sizeof(wchar_t) != 0) return false;
    }
  }
  if (message.size() != sizeof length + length) return false;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  DWORD put = 0;
  const BOOL started = WriteFile(pipe, &TAKEN, 1, &put, &overlapped);
  if (!finished(pipe, overlapped, started, TRANSFER_MS, put) || put != 1) return false;
  std::wstring text(length / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), message.data() + sizeof length, length);
  split_into(text, paths);
  return true;
}

// Serves the pipe until no process has connected for the quiet spell.
void collect(HANDLE pipe, std::vector<OsPath>& paths) {
  const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return;
  DWORD quiet = QUIET_MS;
  while (true) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD unused = 0;
    const BOOL started = ConnectNamedPipe(pipe, &overlapped);
    if (!finished(pipe, overlapped, started, quiet, unused)) return;
    if (take_paths(pipe, event.get(), paths)) quiet = SELECTION_QUIET_MS;
    // Waits for the client to read the answer before the next one.
    FlushFileBuffers(pipe);
    DisconnectNamedPipe(pipe);
  }
}

// The user a process runs as, as the bytes of its SID; empty when it cannot
// be told.
std::string user_of(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  const Handle owned_token(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return {};
  return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
}

// True when the process at the pipe's other end runs as this process's
// user: another user's process that took the pipe's name first is never
// handed a path.
bool served_by_this_user(HANDLE pipe) {
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe, &server)) return false;
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server));
  if (!process.valid()) return false;
  const std::string theirs = user_of(process.get());
  return !theirs.empty() && theirs == user_of(GetCurrentProcess());
}

// Writes the paths to the process that runs the job; true once it has
// taken them.
bool hand_over(const std::wstring& name, const std::vector<OsPath>& paths) {
  while (true) {
    const Handle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!pipe.valid()) {
      if (GetLastError() != ERROR_PIPE_BUSY) return false;
      // Another process is handing its paths over: wait for the pipe.
      if (!WaitNamedPipeW(name.c_str(), BUSY_PIPE_MS)) return false;
      continue;
    }
    if (!served_by_this_user(pipe.get())) return false;
    const std::string message = message_of(paths);
    const auto bytes = static_cast<DWORD>(message.size());
    DWORD put = 0;
    if (!WriteFile(pipe.get(), message.data(), bytes, &put, nullptr) || put != bytes) return false;
    std::uint8_t answer = 0;
    DWORD got = 0;
    return ReadFile(pipe.get(), &answer, 1, &got, nullptr) && got == 1 && answer == TAKEN;
  }
}

}  // namespace

std::optional<std::vector<OsPath>> gather_selection(std::vector<OsPath> paths) {
  if (paths.empty()) return paths;
  const std::wstring name = pipe_name(paths.front());
  // Two attempts at each role: a pipe that closes between a failed create
  // and the connect can be created next.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Handle pipe(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        PIPE_BUFFER, PIPE_BUFFER, 0, nullptr));
    if (pipe.valid()) {
      collect(pipe.get(), paths);
      // Each item once, in an order that does not depend on who came first.
      std::ranges::sort(paths);
      paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
      return paths;
    }
    // Another process has it (Windows says so with ERROR_ACCESS_DENIED,
    // Wine with ERROR_PIPE_BUSY), or none can be made: try handing over.
    if (hand_over(name, paths)) return std::nullopt;
  }
  return paths;
}

}  // namespace zelt::ui
