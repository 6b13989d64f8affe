// Windows implementation of the platform layer.
//
// Paths the caller names go to the system in their extended-length form
// (\\?\C:\... or \\?\UNC\server\share\...), which lifts the 260-character
// limit and turns off the Win32 name rewriting. Items inside an open folder
// are reached relative to the folder's handle (NtCreateFile with a root
// directory, the call CreateFileW itself is built on), so a name of any
// length below a folder works, and a reparse point is opened as itself
// (FILE_OPEN_REPARSE_POINT), never followed.
#include <windows.h>
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <thread>
#include <utility>

#include "engine/errors.hpp"
#include "engine/forward.hpp"
#include "engine/platform/platform.hpp"
#include "engine/platform/platform_shared.hpp"
#include "engine/texts.hpp"
#include "engine/text/utf16.hpp"
#include "zelt/text.hpp"

namespace zelt::platform {
namespace {

// Virus scanners open new files for a moment right after they are written;
// a rename refused meanwhile is tried again over about a second.
constexpr int RENAME_ATTEMPTS = 10;
constexpr DWORD RENAME_PAUSE_MS = 100;

constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// An archive being read: nobody may change its bytes between the seal check
// and the decoding.
constexpr ULONG SHARE_UNCHANGED = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr ACCESS_MASK FOLDER_ACCESS =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// 100-ns ticks from 1601-01-01, the system's epoch, to 1970-01-01.
constexpr std::int64_t TICKS_TO_1970 = 116'444'736'000'000'000;
constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;
// ReadFile and WriteFile take a 32-bit count: move at most 1 GiB per call.
constexpr std::size_t MAX_TRANSFER = std::size_t{1} << 30;

std::string from_wide(std::wstring_view wide, Unpaired unpaired) {
  return utf16_to_utf8({reinterpret_cast<const char16_t*>(wide.data()), wide.size()}, unpaired);
}

}  // namespace

void close_native(NativeHandle handle) { CloseHandle(handle); }

namespace {

// Inside this file a failed call is its system error code; it becomes an
// EngineError where it leaves.
template <typename T>
using Outcome = std::expected<T, DWORD>;

// An Outcome as it leaves: its code turned into an EngineError.
template <typename T>
Result<T> reported(Outcome<T> outcome) {
  if (!outcome) return fail(os_error(outcome.error()));
  return std::move(*outcome);
}

// The full path in extended-length form: the current folder applied, "."
// and ".." resolved and "/" turned into "\" by the system's own rules.
Outcome<std::wstring> extended(const OsPath& path) {
  const std::wstring& text = path.native();
  if (text.starts_with(L"\\\\?\\")) return text;
  std::wstring full(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::unexpected(GetLastError());
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.starts_with(L"\\\\.\\")) return full;  // a device: no other form
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// 100-ns ticks since 1601 as seconds and nanoseconds since 1970; before
// 1970 the seconds are negative and the nanoseconds still count upwards.
FileTime file_time(const LARGE_INTEGER& time) {
  const std::int64_t ticks = time.QuadPart - TICKS_TO_1970;
  std::int64_t seconds = ticks / TICKS_PER_SECOND;
  std::int64_t rest = ticks % TICKS_PER_SECOND;
  if (rest < 0) {
    rest += TICKS_PER_SECOND;
    --seconds;
  }
  return {seconds, static_cast<std::uint32_t>(rest * 100)};
}

// Attributes, size and last-write time through the handle alone (the
// by-handle queries that need no path work at any depth).
Result<ItemInfo> info_of(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    return fail(os_error(GetLastError()));
  }
  ItemInfo info;
  if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    info.kind = ItemKind::Link;
  } else if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = ItemKind::Folder;
  } else {
    info.kind = ItemKind::File;
  }
  info.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  info.modified = file_time(basic.LastWriteTime);
  return info;
}

// Opens a path the caller named; `flags` decides whether a link is followed.
Outcome<OwnedHandle> open_path(const OsPath& path, DWORD access, DWORD disposition, DWORD flags,
                               DWORD share = SHARE_ALL) {
  auto name = extended(path);
  if (!name) return std::unexpected(name.error());
  const HANDLE handle =
      CreateFileW(name->c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(GetLastError());
  return OwnedHandle(handle);
}

// Opens `name` inside the folder `root`, never following a reparse point.
Outcome<OwnedHandle> open_below(HANDLE root, std::string_view name, ACCESS_MASK access,
                                ULONG disposition, ULONG options,
                                ULONG attributes = FILE_ATTRIBUTE_NORMAL) {
  const std::wstring wide = to_wide(name);
  if (wide.size() * sizeof(wchar_t) > 0xFFFF) return std::unexpected(ERROR_FILENAME_EXCED_RANGE);
  UNICODE_STRING unicode_name{};
  unicode_name.Buffer = const_cast<wchar_t*>(wide.data());
  unicode_name.Length = unicode_name.MaximumLength =
      static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES object{};
  // Case-insensitive, as every Win32 call that takes a name.
  InitializeObjectAttributes(&object, &unicode_name, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status = NtCreateFile(
      &handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, SHARE_ALL, disposition,
      options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
          FILE_SYNCHRONOUS_IO_NONALERT,
      nullptr, 0);
  if (status < 0) return std::unexpected(RtlNtStatusToDosError(status));
  return OwnedHandle(handle);
}

// Refuses a handle that was opened on a reparse point instead of its target.
Status refuse_link(HANDLE handle) {
  ZELT_ASSIGN_OR_RETURN(auto info, info_of(handle));
  if (info.kind == ItemKind::Link) return fail(os_error(ERROR_CANT_ACCESS_FILE));
  return {};
}

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The names inside an open folder, "." and ".." left out.
Result<std::vector<std::wstring>> list_names(HANDLE folder) {
  // On the heap: removal recurses once per level, up to 256 deep.
  std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));
  const auto size = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
  std::vector<std::wstring> names;
  FILE_INFO_BY_HANDLE_CLASS request = FileFullDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(folder, request, buffer.data(), size)) {
    request = FileFullDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* item = reinterpret_cast<const FILE_FULL_DIR_INFO*>(
          reinterpret_cast<const std::byte*>(buffer.data()) + at);
      const std::wstring_view name(item->FileName, item->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.emplace_back(name);
      if (item->NextEntryOffset == 0) break;
      at += item->NextEntryOffset;
    }
  }
  const DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) return fail(os_error(code));
  return names;
}

// Marks the open item to be deleted when its last handle closes.
void delete_on_close(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes `name` inside `folder` and, for a real folder, everything inside
// it. A reparse point is removed itself; what it points to is never touched.
void remove_tree_below(HANDLE folder, std::string_view name) {
  auto item =
      open_below(folder, name, DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_OPEN, 0);
  if (!item) return;
  auto info = info_of(*item);
  if (info && info->kind == ItemKind::Folder) {
    if (auto names = list_names(*item)) {
      for (const std::wstring& inside : *names)
        remove_tree_below(*item, from_wide(inside, Unpaired::Keep));
    }
  }
  delete_on_close(*item);
}

// A temporary item is hidden while it exists, so that one a killed run
// leaves behind stays out of Explorer's view; persisting makes it visible.
constexpr ULONG TEMPORARY_FILE_ATTRIBUTES = FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN;
constexpr ULONG TEMPORARY_FOLDER_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN;

bool set_normal_attributes(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;  // zero times: leave them as they are
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// The folder's full path in extended-length form, as the system knows it.
Outcome<std::wstring> final_path(HANDLE folder) {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::unexpected(GetLastError());
    const bool fits = length < path.size();
    path.resize(length);
    if (fits) return path;
  }
}

Status require_folder(HANDLE handle) {
  ZELT_ASSIGN_OR_RETURN(auto info, info_of(handle));
  if (info.kind == ItemKind::Link) return fail(os_error(ERROR_CANT_ACCESS_FILE));
  if (info.kind != ItemKind::Folder) return fail(os_error(ERROR_DIRECTORY));
  return {};
}

// What an open that must refuse a link or a non-folder hands on: the
// handle, once `check` (refuse_link or require_folder) has passed it, or the
// failure of opening or of the check.
Result<OwnedHandle> checked(Outcome<OwnedHandle> opened, Status (*check)(HANDLE)) {
  ZELT_ASSIGN_OR_RETURN(auto handle, reported(std::move(opened)));
  ZELT_TRY(check(handle));
  return handle;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The length of the part of `text` that names a drive, share or volume:
// "C:", "\\server\share", "\\?\C:", "\\?\UNC\server\share", ...
std::size_t root_length(std::wstring_view text) {
  const auto skip_component = [&](std::size_t at) {
    while (at < text.size() && is_separator(text[at])) ++at;
    while (at < text.size() && !is_separator(text[at])) ++at;
    return at;
  };
  if (text.starts_with(L"\\\\?\\UNC\\")) return skip_component(skip_component(8));
  if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return skip_component(4);
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]))
    return skip_component(skip_component(2));
  if (text.size() >= 2 && text[1] == L':') return 2;
  return 0;
}

constexpr DWORD NO_FOLLOW = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

}  // namespace

EngineError os_error(SystemCode code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view message(text, length);
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  const std::string described =
      message.empty() ? texts::UNKNOWN_SYSTEM_ERROR : from_wide(message, Unpaired::Replace);
  LocalFree(text);
  return EngineError::message(os_error_text(described, code));
}

OsPath path_from_utf8(std::string_view text) { return OsPath(to_wide(text)); }

std::optional<std::string> final_component(const OsPath& path) {
  std::wstring_view text = path.native();
  text.remove_prefix(root_length(text));
  while (true) {
    while (!text.empty() && is_separator(text.back())) text.remove_suffix(1);
    std::size_t start = text.size();
    while (start > 0 && !is_separator(text[start - 1])) --start;
    const std::wstring_view last = text.substr(start);
    if (last == L".") {
      text.remove_suffix(1);
      continue;
    }
    if (last.empty() || last == L"..") return std::nullopt;
    return from_wide(last, Unpaired::Keep);
  }
}

Result<OsPath> make_absolute(const OsPath& path) {
  if (path.is_absolute()) return path;
  ZELT_ASSIGN_OR_RETURN(auto full, reported(extended(path.empty() ? OsPath(L".") : path)));
  // Shown in messages, so in the form people write.
  if (full.starts_with(L"\\\\?\\UNC\\")) return OsPath(L"\\\\" + full.substr(8));
  return OsPath(full.substr(4));
}

Result<ItemInfo> stat_path(const OsPath& path) {
  ZELT_ASSIGN_OR_RETURN(auto item,
                        reported(open_path(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, NO_FOLLOW)));
  return info_of(item);
}

// The attributes of the item itself, links included, even while another
// program holds it open without sharing.
Result<bool> exists(const OsPath& path) {
  ZELT_ASSIGN_OR_RETURN(auto name, reported(extended(path)));
  if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD code = GetLastError();
  if (is_missing(code)) return false;
  return fail(os_error(code));
}

// ---- File ----

Result<File> File::open_read(const OsPath& path) {
  ZELT_ASSIGN_OR_RETURN(auto handle,
                        reported(open_path(path, GENERIC_READ, OPEN_EXISTING,
                                           FILE_FLAG_SEQUENTIAL_SCAN, SHARE_UNCHANGED)));
  return File(handle.release());
}

Result<std::size_t> File::read_some(std::span<std::uint8_t> buffer) {
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAX_TRANSFER));
  if (!ReadFile(fd_, buffer.data(), wanted, &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    return fail(os_error(code));
  }
  return got;
}

Status File::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    const auto portion = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAX_TRANSFER));
    if (!WriteFile(fd_, bytes.data(), portion, &put, nullptr))
      return fail(os_error(GetLastError()));
    bytes = bytes.subspan(put);
  }
  return {};
}

Status File::seek(std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(fd_, to, nullptr, FILE_BEGIN)) return fail(os_error(GetLastError()));
  return {};
}

Result<std::uint64_t> File::position() {
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(fd_, LARGE_INTEGER{}, &at, FILE_CURRENT))
    return fail(os_error(GetLastError()));
  return static_cast<std::uint64_t>(at.QuadPart);
}

Result<ItemInfo> File::info() { return info_of(fd_); }

Status File::sync() {
  if (!FlushFileBuffers(fd_)) return fail(os_error(GetLastError()));
  return {};
}

Status File::set_modified(std::uint64_t nanoseconds_since_1970) {
  // The file system keeps 100-ns ticks; the rest is dropped.
  const std::uint64_t ticks = nanoseconds_since_1970 / 100 + TICKS_TO_1970;
  const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  if (!SetFileTime(fd_, nullptr, nullptr, &written)) return fail(os_error(GetLastError()));
  return {};
}

Status File::close() {
  HANDLE handle = fd_.release();
  if (handle != NO_HANDLE && !CloseHandle(handle)) return fail(os_error(GetLastError()));
  return {};
}

namespace {

constexpr std::string_view ZONE_STREAM = ":Zone.Identifier";
// More than any Zone.Identifier holds: two URLs and a zone.
constexpr std::size_t MOST_ZONE_BYTES = 64 * 1024;

// What an open of a stream says when there is none to open: the file has
// no such stream, or its file system keeps no streams at all.
bool no_stream(DWORD code) {
  return is_missing(code) || code == ERROR_INVALID_NAME || code == ERROR_INVALID_PARAMETER ||
         code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}

}  // namespace

// The stream is opened relative to the file's own handle, which names the
// file; ":Zone.Identifier" then names its stream.
Status File::write_zone_identifier(std::string_view text) {
  ZELT_ASSIGN_OR_RETURN(auto stream, reported(open_below(fd_, ZONE_STREAM, GENERIC_WRITE,
                                                         FILE_CREATE, FILE_NON_DIRECTORY_FILE)));
  File written(stream.release());
  ZELT_TRY(written.write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  return written.close();
}

Result<std::optional<std::string>> read_zone_identifier(const OsPath& path) {
  auto name = extended(path);
  if (!name) return fail(os_error(name.error()));
  const std::wstring stream_name = *name + to_wide(ZONE_STREAM);
  const HANDLE handle = CreateFileW(stream_name.c_str(), GENERIC_READ, SHARE_ALL, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (no_stream(code)) return std::optional<std::string>();
    return fail(os_error(code));
  }
  const OwnedHandle stream(handle);
  std::string text;
  std::array<char, 4096> buffer{};
  while (text.size() < MOST_ZONE_BYTES) {
    DWORD got = 0;
    if (!ReadFile(stream, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      return fail(os_error(GetLastError()));
    if (got == 0) break;
    text.append(buffer.data(), got);
  }
  return std::optional<std::string>(std::move(text));
}

// ---- Dir ----

Result<Dir> Dir::open(const OsPath& path) {
  ZELT_ASSIGN_OR_RETURN(auto handle, checked(open_path(path, FOLDER_ACCESS, OPEN_EXISTING,
                                                       FILE_FLAG_BACKUP_SEMANTICS),
                                             require_folder));
  return Dir(handle.release());
}

Result<Dir> Dir::open_no_follow(const OsPath& path) {
  ZELT_ASSIGN_OR_RETURN(
      auto handle,
      checked(open_path(path, FOLDER_ACCESS, OPEN_EXISTING, NO_FOLLOW), require_folder));
  return Dir(handle.release());
}

Result<Dir> Dir::open_to_add(const OsPath& path) {
  auto handle = checked(open_path(path.empty() ? OsPath(L".") : path, FOLDER_ACCESS, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS),
                        require_folder);
  if (!handle)
    return fail(temporary_creation_error(handle.error(), display(detail::shown_path(path))));
  return Dir(handle->release());
}

Result<ItemInfo> Dir::stat(const std::string& name) const {
  ZELT_ASSIGN_OR_RETURN(auto item,
                        reported(open_below(fd_, name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0)));
  return info_of(item);
}

// NTFS, ReFS, FAT and the network's file systems all keep lengths.
Result<bool> Dir::sizes_are_lengths() const { return true; }

Result<bool> Dir::exists(const std::string& name) const {
  auto item = open_below(fd_, name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0);
  if (item) return true;
  if (is_missing(item.error())) return false;
  return fail(os_error(item.error()));
}

Result<std::vector<std::string>> Dir::list() const {
  ZELT_ASSIGN_OR_RETURN(auto wide, list_names(fd_));
  std::vector<std::string> names;
  names.reserve(wide.size());
  for (const std::wstring& name : wide) names.push_back(from_wide(name, Unpaired::Keep));
  return names;
}

Result<Dir> Dir::open_dir(const std::string& name) const {
  ZELT_ASSIGN_OR_RETURN(
      auto handle,
      checked(open_below(fd_, name, FOLDER_ACCESS, FILE_OPEN, FILE_DIRECTORY_FILE), refuse_link));
  return Dir(handle.release());
}

Result<File> Dir::open_file(const std::string& name) const {
  // A folder opens too, as on Linux: the caller sees its kind and refuses it.
  ZELT_ASSIGN_OR_RETURN(auto handle,
                        checked(open_below(fd_, name, GENERIC_READ, FILE_OPEN, 0), refuse_link));
  return File(handle.release());
}

Status Dir::make_dir(const std::string& name) const {
  ZELT_TRY(reported(open_below(fd_, name, FOLDER_ACCESS, FILE_CREATE, FILE_DIRECTORY_FILE)));
  return {};
}

Result<File> Dir::create_file(const std::string& name) const {
  ZELT_ASSIGN_OR_RETURN(auto handle, reported(open_below(fd_, name, GENERIC_READ | GENERIC_WRITE,
                                                         FILE_CREATE, FILE_NON_DIRECTORY_FILE)));
  return File(handle.release());
}

Result<File> File::open_no_follow(const OsPath& path) {
  ZELT_ASSIGN_OR_RETURN(auto handle,
                        checked(open_path(path, GENERIC_READ, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN),
                                refuse_link));
  return File(handle.release());
}

Status random_bytes(std::span<std::uint8_t> bytes) {
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return fail(os_error(RtlNtStatusToDosError(status)));
  return {};
}

// ---- TempFile ----

namespace {

bool is_taken(DWORD code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

// Runs `call` (a system error code) again over about a second while it
// fails as when a scanner has the item open for a moment.
template <typename Call>
DWORD waiting_for_scanners(Call call) {
  for (int attempt = 1;; ++attempt) {
    const DWORD code = call();
    const bool transient = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
    if (!transient || attempt == RENAME_ATTEMPTS) return code;
    Sleep(RENAME_PAUSE_MS);
  }
}

// A second handle to the item open as `item`, not reached by any name, with
// the access to rename or delete it and `access`; none, and the reason in
// GetLastError(), when that cannot be had.
OwnedHandle reopened_to_move(HANDLE item, ACCESS_MASK access = 0) {
  const HANDLE handle = ReOpenFile(item, DELETE | SYNCHRONIZE | access, SHARE_ALL,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  return OwnedHandle(handle == INVALID_HANDLE_VALUE ? NO_HANDLE : handle);
}

// Deletes the item open as `item` once its last handle closes, wherever it
// is now; whatever has taken its name is left alone.
void delete_held(HANDLE item) {
  const OwnedHandle deleting = reopened_to_move(item);
  if (deleting != NO_HANDLE) delete_on_close(deleting);
}

// Renames the item open as `renaming` (a handle from reopened_to_move) to
// the full path `to`, never replacing. Through a handle to the item itself:
// whatever has taken its old name meanwhile is never moved.
DWORD rename_held(HANDLE renaming, const std::wstring& to) {
  const std::size_t name_bytes = to.size() * sizeof(wchar_t);
  std::vector<LONGLONG> buffer((sizeof(FILE_RENAME_INFO) + name_bytes) / sizeof(LONGLONG) + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::copy(to.begin(), to.end(), info->FileName);
  const auto size = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
  return waiting_for_scanners([&]() -> DWORD {
    if (SetFileInformationByHandle(renaming, FileRenameInfo, info, size)) return ERROR_SUCCESS;
    return GetLastError();
  });
}

// reopened_to_move, waiting for scanners; the failure's code when it fails.
Outcome<OwnedHandle> reopened_to_rename(HANDLE item, ACCESS_MASK access = 0) {
  OwnedHandle renaming;
  const DWORD code = waiting_for_scanners([&]() -> DWORD {
    renaming = reopened_to_move(item, access);
    return renaming == NO_HANDLE ? GetLastError() : ERROR_SUCCESS;
  });
  if (code != ERROR_SUCCESS) return std::unexpected(code);
  return renaming;
}

// The named temporary file of the operation under way, for
// remove_temporary_file_now, which the console's own thread may call while
// the operation runs; one at a time, another one made meanwhile goes
// unregistered.
class PendingRemoval {
 public:
  void enter(HANDLE file) {
    HANDLE none = nullptr;
    file_.compare_exchange_strong(none, file);
  }
  void leave(HANDLE file) {
    HANDLE entered = file;
    file_.compare_exchange_strong(entered, nullptr);
  }
  void remove() {
    if (const HANDLE file = file_.load()) delete_held(file);
  }

 private:
  std::atomic<HANDLE> file_{nullptr};
};

PendingRemoval pending_removal;

}  // namespace

TempFile::~TempFile() {
  if (persisted_ || folder_.fd_ == NO_HANDLE) return;
  pending_removal.leave(file_.fd_);
  delete_held(file_.fd_);
}

Result<TempFile> TempFile::create_in(Dir folder, const OsPath& folder_path) {
  const OsPath shown = detail::shown_path(folder_path);
  ZELT_ASSIGN_OR_RETURN(
      auto created, detail::create_under_fresh_name<TempFile>(
                        folder_path, [&](const std::string& name) -> detail::Attempt<TempFile> {
                          // Without DELETE access: a scanner that lets nobody delete the file
                          // may still open it, and the rename waits for it (see rename_held).
                          auto handle = open_below(folder.fd_, name, GENERIC_READ | GENERIC_WRITE,
                                                   FILE_CREATE, FILE_NON_DIRECTORY_FILE,
                                                   TEMPORARY_FILE_ATTRIBUTES);
                          if (handle)
                            return Result<TempFile>(
                                TempFile(std::move(folder), File(handle->release()), name, shown));
                          if (is_taken(handle.error())) return std::nullopt;
                          return Result<TempFile>(fail(os_error(handle.error())));
                        }));
  ZELT_TRY(created.choose_move());
  pending_removal.enter(created.file_.fd_);
  return created;
}

// Every Windows file system moves without replacing when not told to replace.
Status TempFile::choose_move() { return {}; }

Status TempFile::persist(const std::string& name) {
  const auto persist_error = [](DWORD code) {
    const std::string text = os_error(code).text();
    return fail(EngineError::with_cause(texts::PERSIST_FAILED + text, text));
  };
  if (!set_normal_attributes(file_.fd_)) return persist_error(GetLastError());
  // Wherever the folder is now: the path its handle has at this moment.
  auto folder = final_path(folder_.fd_);
  if (!folder) return persist_error(folder.error());
  auto renaming = reopened_to_rename(file_.fd_);
  if (!renaming) return persist_error(renaming.error());
  if (test_seams().before_final_rename) test_seams().before_final_rename();
  const DWORD code = rename_held(*renaming, *folder + L"\\" + to_wide(name));
  if (code != ERROR_SUCCESS) return persist_error(code);
  pending_removal.leave(file_.fd_);
  persisted_ = true;
  return {};
}

// ---- TempDir ----

TempDir::~TempDir() {
  if (persisted_ || parent_.fd_ == NO_HANDLE || dir_.fd_ == NO_HANDLE) return;
  // The folder held, wherever it is now, and never what has taken its name.
  if (auto names = list_names(dir_.fd_)) {
    for (const std::wstring& inside : *names)
      remove_tree_below(dir_.fd_, from_wide(inside, Unpaired::Keep));
  }
  delete_held(dir_.fd_);
}

Result<TempDir> TempDir::create_in(Dir parent, const OsPath& parent_path) {
  const OsPath shown = detail::shown_path(parent_path);
  return detail::create_under_fresh_name<TempDir>(
      parent_path, [&](const std::string& name) -> detail::Attempt<TempDir> {
        // Write access to its attributes: persist unhides it through this handle.
        auto handle = open_below(parent.fd_, name, FOLDER_ACCESS | FILE_WRITE_ATTRIBUTES,
                                 FILE_CREATE, FILE_DIRECTORY_FILE, TEMPORARY_FOLDER_ATTRIBUTES);
        if (!handle) {
          if (is_taken(handle.error())) return std::nullopt;
          return Result<TempDir>(fail(os_error(handle.error())));
        }
        return Result<TempDir>(TempDir(std::move(parent), Dir(handle->release()), name, shown));
      });
}

Status TempDir::persist(const std::string& name) {
  ZELT_ASSIGN_OR_RETURN(auto parent, reported(final_path(parent_.fd_)));
  // The renaming handle may also write attributes: the folder is shown again
  // through it before every attempt, a name found taken included.
  ZELT_ASSIGN_OR_RETURN(
      auto renaming, reported(reopened_to_rename(dir_.fd_, FOLDER_ACCESS | FILE_WRITE_ATTRIBUTES)));
  // The one handle left open is the one that renames: no other of ours
  // keeps the folder from moving.
  dir_ = Dir(renaming.release());
  if (!set_normal_attributes(dir_.fd_)) return fail(os_error(GetLastError()));
  if (test_seams().before_final_rename) test_seams().before_final_rename();
  const DWORD code = rename_held(dir_.fd_, parent + L"\\" + to_wide(name));
  if (code != ERROR_SUCCESS) return fail(os_error(code));
  persisted_ = true;
  return {};
}

std::uint64_t physical_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

std::uint64_t usable_memory() {
  std::uint64_t memory = physical_memory();
  const auto lower_to = [&](std::uint64_t limit) {
    if (limit != 0 && (memory == 0 || limit < memory)) memory = limit;
  };
  // The job the process belongs to, if any.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                nullptr)) {
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) lower_to(job.ProcessMemoryLimit);
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) lower_to(job.JobMemoryLimit);
  }
  return memory;
}

// The process heap gives back large free blocks by itself.
void return_free_memory() {}

unsigned usable_processors() {
  const unsigned hardware = std::thread::hardware_concurrency();
  unsigned processors = hardware;
  const auto lower_to = [&](unsigned limit) {
    if (limit != 0 && (processors == 0 || limit < processors)) processors = limit;
  };
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    lower_to(static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask))));
  }
  // A hard cap on the job's processor time, in hundredths of a percent of
  // all the machine's processors.
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate,
                                nullptr)) {
    const DWORD capped = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP;
    if ((rate.ControlFlags & capped) == capped && hardware != 0) {
      const std::uint64_t share = std::uint64_t{rate.CpuRate} * hardware;
      lower_to(static_cast<unsigned>(share / 10000 + (share % 10000 != 0)));
    }
  }
  return std::max(processors, 1u);
}

}  // namespace zelt::platform

namespace zelt {

void remove_temporary_file_now() noexcept { platform::pending_removal.remove(); }

std::string display_text(const OsPath& path) {
  return platform::from_wide(path.native(), Unpaired::Replace);
}

std::optional<std::tm> local_calendar(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm calendar{};
  if (localtime_s(&calendar, &time) != 0) return std::nullopt;
  return calendar;
}

std::wstring to_wide(std::string_view utf8) {
  const std::u16string wide = utf8_to_utf16(utf8);
  return {wide.begin(), wide.end()};
}

}  // namespace zelt
