// The engine's only door to the operating system. Everything the engine
// does with files and folders goes through these types; nothing else in the
// engine calls the system directly. One implementation per system.
//
// Long paths: a name may hold 32768 bytes in 256 components, beyond what the
// system accepts as one path argument, so trees are walked and written
// through folder handles (Dir), one component at a time, never following a
// link below the folder a walk starts from.
//
// Layer rule: the files of engine/platform include engine/text, the base
// headers (errors.hpp, forward.hpp, texts.hpp, fill_buffer.hpp) and nothing
// else of the engine: no format, codec, naming or operation module
// (scripts/check-includes checks it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"
#include "engine/platform/file_time.hpp"

namespace zelt::platform {

// What the system hands out for an open file or folder: a descriptor, or on
// Windows a HANDLE (NO_HANDLE when closed).
#ifdef _WIN32
using NativeHandle = void*;
inline constexpr NativeHandle NO_HANDLE = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle NO_HANDLE = -1;
#endif

// Closes a handle the system handed out (one definition per system).
void close_native(NativeHandle handle);

// Owns one open handle and closes it when destroyed. It converts to the
// system's value for the calls that take one.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(NativeHandle handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, NO_HANDLE)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, NO_HANDLE);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  operator NativeHandle() const { return handle_; }
  // Hands the handle over without closing it.
  NativeHandle release() { return std::exchange(handle_, NO_HANDLE); }

 private:
  void reset() {
    if (handle_ != NO_HANDLE) close_native(std::exchange(handle_, NO_HANDLE));
  }
  NativeHandle handle_ = NO_HANDLE;
};

enum class ItemKind { File, Folder, Link, Other };

// Attributes of an item itself (a link reports itself, not its target).
struct ItemInfo {
  ItemKind kind = ItemKind::Other;
  std::uint64_t size = 0;
  FileTime modified;
};

// What the system reports a failed call with: errno, or on Windows
// GetLastError()'s code.
#ifdef _WIN32
using SystemCode = unsigned long;
#else
using SystemCode = int;
#endif

// The system's text for an error code and " (os error N)": the one place
// each platform turns a system error into an EngineError.
EngineError os_error(SystemCode code);

// Fills `bytes` from the system's random source.
Status random_bytes(std::span<std::uint8_t> bytes);

// A path as UTF-8 text for messages: display_text, one definition per
// system, under the short name the engine's modules use.
inline std::string display(const OsPath& path) { return display_text(path); }

// A path from UTF-8 text such as an entry name or one of its components: the
// bytes themselves on Linux, UTF-16 on Windows (where names listed with an
// unpaired surrogate come back as they were listed).
OsPath path_from_utf8(std::string_view text);

// The path's final component as the system's path rules define it (trailing
// separators and "." components do not count); none for a root, "." or a
// path ending in "..". As UTF-8 that path_from_utf8 turns back into the same
// component; zelt/text.hpp's final_component gives it as a path.
std::optional<std::string> final_component(const OsPath& path);

// `path` made absolute against the current working folder.
Result<OsPath> make_absolute(const OsPath& path);

// The item's attributes, without following a link at the end of `path`.
Result<ItemInfo> stat_path(const OsPath& path);
// Whether anything (a dangling link included) exists at `path`.
Result<bool> exists(const OsPath& path);

// The content of the file's Zone.Identifier stream, where Windows keeps
// the zone a downloaded file came from (the Mark of the Web); none when the
// file has no such stream, its file system keeps no streams, or the system
// is not Windows.
Result<std::optional<std::string>> read_zone_identifier(const OsPath& path);

// An open file; closed when destroyed.
class File {
 public:
  File() = default;
  File(File&&) noexcept = default;
  File& operator=(File&&) noexcept = default;

  // Opens an existing file for reading (following links: the user named it).
  static Result<File> open_read(const OsPath& path);
  // Opens an existing file for reading, refusing a link in its place.
  static Result<File> open_no_follow(const OsPath& path);

  // Reads up to buffer.size() bytes; 0 means end of file.
  Result<std::size_t> read_some(std::span<std::uint8_t> buffer);
  // Fills the whole buffer or fails ("failed to fill whole buffer" at the end).
  Status read_exact(std::span<std::uint8_t> buffer);
  Status write_all(std::span<const std::uint8_t> bytes);
  Status seek(std::uint64_t offset);
  Result<std::uint64_t> position();
  Result<ItemInfo> info();
  // Flushes the file's data to stable storage.
  Status sync();
  // Sets the last-write time, leaving the access time alone.
  Status set_modified(std::uint64_t nanoseconds_since_1970);
  // Closes now, reporting a failure; the destructor ignores it instead.
  Status close();
  // Gives the open file a Zone.Identifier stream holding `text`, through
  // its handle (the Mark of the Web). Nothing on a system that keeps none.
  Status write_zone_identifier(std::string_view text);

 private:
  friend class Dir;
  friend class TempFile;
  explicit File(NativeHandle fd) : fd_(fd) {}
  OwnedHandle fd_;
};

// An open folder, through which the items inside it are reached by name.
class Dir {
 public:
  Dir() = default;
  Dir(Dir&&) noexcept = default;
  Dir& operator=(Dir&&) noexcept = default;

  // Opens a folder named by the user (a link to a folder is followed).
  static Result<Dir> open(const OsPath& path);
  // Opens a folder that was found by a walk; a link in its place is refused.
  static Result<Dir> open_no_follow(const OsPath& path);
  // Opens a folder named by the user ("" is the current folder) to place
  // new items in: only creating, renaming and removing items through it
  // is needed, so a folder that may be written but not listed opens too.
  // Failure: "<system text> at path <quoted absolute path>", the form of
  // every failure to create a temporary item.
  static Result<Dir> open_to_add(const OsPath& path);

  // Attributes of the item `name` inside this folder, without following links.
  Result<ItemInfo> stat(const std::string& name) const;
  Result<bool> exists(const std::string& name) const;
  // Whether the file system holding this folder gives every file's length
  // as its size, as disk and memory file systems do. Pseudo file systems
  // (/proc, /sys) and those of user-space drivers may report 0 bytes for a
  // file with content, which only reading it shows.
  Result<bool> sizes_are_lengths() const;
  // Names of the items inside, as the system lists them, without "." and "..".
  // Fails for a folder opened with open_to_add that may not be listed.
  Result<std::vector<std::string>> list() const;

  // Opens the folder or file `name` inside; a link in its place is refused.
  // Opening a file never waits, even when a FIFO or device has taken its place.
  Result<Dir> open_dir(const std::string& name) const;
  Result<File> open_file(const std::string& name) const;

  // Creates a folder (the normal permissions) and fails if anything is there.
  Status make_dir(const std::string& name) const;
  // Creates a file for reading and writing; fails if anything is there.
  Result<File> create_file(const std::string& name) const;

 private:
  friend class TempFile;
  friend class TempDir;
  explicit Dir(NativeHandle fd) : fd_(fd) {}
  OwnedHandle fd_;
};

// Opens the file reached from `root` through `below` (folder names, then the
// file's name), refusing a link at every step, the root included, and never
// waiting (see Dir::open_file).
Result<File> open_file_below(const OsPath& root, std::span<const std::string_view> below);

// A new file in a folder, readable only by its owner, deleted when
// destroyed unless it was persisted. Where the folder's file system allows
// it, the file has no name until persist gives it its final one: nothing
// else can take its place meanwhile, and a process killed before leaves
// nothing. Elsewhere it is ".tmpXXXXXX", registered for
// remove_temporary_file_now while it lives. It is created, moved and deleted
// through the folder's handle alone: the folder may be moved or its path
// given to a link meanwhile, and the file stays in the folder it began in.
class TempFile {
 public:
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  // Creates it in `folder`, opened by Dir::open_to_add(folder_path). Before
  // anything is written, it learns how the folder's file system moves the
  // file into place without replacing, and fails now if it cannot.
  // Errors: "<system text> at path <quoted path>" and "too many temporary
  // files exist at path <quoted folder>" (absolute paths), or the failure
  // of persist for a file system that cannot move the file into place.
  static Result<TempFile> create_in(Dir folder, const OsPath& folder_path);

  File& file() { return file_; }
  // Its temporary name; empty while it has none.
  const std::string& name() const { return name_; }

  // Gives it the normal permissions of a new file and moves it to `name` in
  // its folder, failing if anything exists there. Then makes the new name
  // durable. Failure: "failed to persist temporary file: <text>", caused by
  // <text>; where another item has taken the temporary name, <text> is
  // "the temporary item was replaced by another at path <quoted path>" and
  // that item keeps the temporary name.
  Status persist(const std::string& name);

 private:
  TempFile(Dir folder, File file, std::string name, OsPath folder_path)
      : folder_(std::move(folder)),
        file_(std::move(file)),
        name_(std::move(name)),
        folder_path_(std::move(folder_path)) {}
  // Moves the file to another fresh name as persist will move it.
  Status choose_move();
  Dir folder_;
  File file_;
  std::string name_;
  OsPath folder_path_;  // as messages show it
  // The file system renames only with replacing: the file is moved by
  // linking the new name and removing the old one.
  bool moves_by_link_ = false;
  bool persisted_ = false;
};

// A new folder ".tmpXXXXXX" inside a folder, readable only by its owner while
// it is filled, removed with everything in it when destroyed unless persisted.
// Like TempFile, it is reached through the handle of its parent only.
class TempDir {
 public:
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  ~TempDir();

  // Creates it in `parent`, opened by Dir::open_to_add(parent_path);
  // errors as for TempFile.
  static Result<TempDir> create_in(Dir parent, const OsPath& parent_path);

  const Dir& dir() const { return dir_; }
  // Whether `name` is taken beside the temporary folder (links not followed).
  Result<bool> sibling_exists(const std::string& name) const;
  // Gives the folder the normal permissions and renames it to `name` beside
  // itself, failing if anything exists there. Where another item has taken
  // the temporary name, fails with "the temporary item was replaced by
  // another at path <quoted path>", and that item keeps the temporary name.
  Status persist(const std::string& name);

 private:
  TempDir(Dir parent, Dir dir, std::string name, OsPath parent_path)
      : parent_(std::move(parent)),
        dir_(std::move(dir)),
        name_(std::move(name)),
        parent_path_(std::move(parent_path)) {}
  Dir parent_;
  Dir dir_;
  std::string name_;
  OsPath parent_path_;  // as messages show it
  bool persisted_ = false;
};

// Ways for tests to reach states they could not bring about from outside.
// The program never sets them; set and read on one thread only.
struct TestSeams {
  // Temporary files are named from the start, as where the file system
  // cannot make a file without a name.
  bool named_temporary_files = false;
  // Runs just before a temporary item is renamed to its final name.
  std::function<void()> before_final_rename;
};
TestSeams& test_seams();

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t physical_memory();

// The memory this process may use, in bytes: the least of the physical
// memory, the address space left under its limit (less a margin for what
// the threads it starts will map) and the memory limit of its control
// group (Linux) or job (Windows); 0 when none is known.
std::uint64_t usable_memory();

// Gives the system back the memory the allocator holds free. Memory freed
// in many small pieces, as collecting a large tree frees it, otherwise
// stays with the process while later allocations are mapped apart.
void return_free_memory();

// The processors this process may run on at once: the least of the
// hardware's, those of its affinity mask and what its control group's or
// job's CPU quota allows, rounded up; at least 1.
unsigned usable_processors();

// The control group's path in the text of /proc/self/cgroup: with an empty
// `controller`, that of the unified hierarchy ("0::/a/b" gives "/a/b"),
// otherwise that of the version 1 hierarchy with `controller` among its
// own ("4:cpu,cpuacct:/a/b" for "cpu").
std::optional<std::string> cgroup_path(std::string_view proc_self_cgroup,
                                       std::string_view controller);

// A control group's memory limit (memory.max, or memory.limit_in_bytes of
// version 1): its bytes, or nullopt for "max" (no limit) or anything that
// is not a number.
std::optional<std::uint64_t> parse_memory_max(std::string_view text);

// A control group's CPU quota, "<quota> <period>" in microseconds (cpu.max,
// or version 1's cpu.cfs_quota_us and cpu.cfs_period_us joined): the
// processors that many may keep busy, rounded up; nullopt for a quota of
// "max" or -1 (no limit) or anything else that is not two numbers.
std::optional<unsigned> parse_cpu_max(std::string_view text);

}  // namespace zelt::platform
