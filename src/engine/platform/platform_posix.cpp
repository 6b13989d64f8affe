// Linux implementation of the platform layer.
#include <dirent.h>
#include <linux/magic.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "engine/errors.hpp"
#include "engine/forward.hpp"
#include "engine/platform/platform.hpp"
#include "engine/platform/platform_shared.hpp"
#include "engine/texts.hpp"
#include "engine/text/unicode.hpp"
#include "zelt/text.hpp"

namespace zelt::platform {
namespace {

// Opening a FIFO or a device for reading can block for ever; without
// blocking it opens at once, and the caller refuses what is not a file.
// Reads of regular files ignore the flag.
constexpr int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// The path without trailing separators and "." components, which would make
// the system resolve a link at its end instead of reporting the link.
std::string trimmed(const OsPath& path) {
  std::string text = path.native();
  while (text.size() > 1) {
    if (text.back() == '/') {
      text.pop_back();
    } else if (text.size() >= 2 && text.ends_with("/.")) {
      text.resize(text.size() - 1);
    } else {
      break;
    }
  }
  return text;
}

// Retries a system call interrupted by a signal.
template <typename Call>
auto retry(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

ItemInfo info_from(const struct stat& st) {
  ItemInfo info;
  if (S_ISLNK(st.st_mode)) {
    info.kind = ItemKind::Link;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = ItemKind::Folder;
  } else if (S_ISREG(st.st_mode)) {
    info.kind = ItemKind::File;
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.modified = {st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  return info;
}

Result<ItemInfo> stat_at(int dir_fd, const char* name) {
  struct stat st {};
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(os_error(errno));
  return info_from(st);
}

Result<bool> exists_at(int dir_fd, const char* name) {
  struct stat st {};
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return fail(os_error(errno));
}

}  // namespace

void close_native(NativeHandle handle) { ::close(handle); }

namespace {

// The process's file-creation mask. Reading it means setting it and setting
// it back, which would give files created meanwhile on other threads the
// wrong permissions; so it is read once, while the process starts with one
// thread (the program never changes it).
const mode_t UMASK = [] {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}();

// Whether a rename failed for want of RENAME_NOREPLACE in the file system.
bool lacks_no_replace(int code) { return code == EINVAL || code == ENOSYS; }

// Moves the file `from` to `to` inside `dir`, never replacing: by a rename
// that refuses to replace or, by_link, by linking `to` and removing `from`,
// which fails the same way when `to` exists. On failure, -1 and errno, and
// `from` is as it was.
int move_file(int dir, const char* from, const char* to, bool by_link) {
  if (!by_link) return renameat2(dir, from, dir, to, RENAME_NOREPLACE);
  if (linkat(dir, from, dir, to, 0) != 0) return -1;
  if (unlinkat(dir, from, 0) == 0) return 0;
  // Two names for one file would be left: take the new one back.
  const int code = errno;
  unlinkat(dir, to, 0);
  errno = code;
  return -1;
}

// Renames the folder `from` to `to` inside `dir`, never replacing. Without
// RENAME_NOREPLACE the name is first claimed by an empty folder, which only
// one creator gets, and the rename goes over it: a rename onto a folder that
// is not empty fails, so nothing of anyone else's is replaced.
int rename_folder(int dir, const char* from, const char* to) {
  if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (!lacks_no_replace(errno)) return -1;
  if (mkdirat(dir, to, 0700) != 0) return -1;
  if (renameat(dir, from, dir, to) == 0) return 0;
  const int code = errno;
  unlinkat(dir, to, AT_REMOVEDIR);
  errno = code;
  return -1;
}

bool out_of_handles(int code) { return code == EMFILE || code == ENFILE; }

// Owns a folder stream and the descriptor it reads; closes both.
struct CloseStream {
  void operator()(DIR* stream) const { closedir(stream); }
};
using FolderStream = std::unique_ptr<DIR, CloseStream>;

// The names inside the open folder `fd`, "." and ".." left out; 0 or errno.
// (Each errno returned is read before the owners close anything.)
int list_names(int fd, std::vector<std::string>& names) {
  OwnedHandle listing(dup(fd));
  if (listing == NO_HANDLE) return errno;
  FolderStream stream(fdopendir(listing));
  if (!stream) return errno;
  listing.release();  // the stream's now
  // The duplicate shares the position: start from the top every time.
  rewinddir(stream.get());
  names.clear();
  errno = 0;
  while (const dirent* item = readdir(stream.get())) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
      names.emplace_back(item->d_name);
    }
    errno = 0;
  }
  return errno;
}

// Removes everything inside the folder `root`, never following a link, with
// whatever descriptors the process can still get: it holds one for each
// folder on the way down, and when none is left it closes all of them but
// the root and reaches the folder it works in again from the root, holding
// two at most. What cannot be removed is left; the rest goes.
class TreeRemover {
 public:
  // `root` is borrowed, not owned: the handle must outlive the remover.
  explicit TreeRemover(int root) : root_(root) {}

  void remove_contents() {
    std::vector<std::string> root_names;
    if (freeing_handles(root_, [&] { return list_names(root_, root_names) == 0 ? 0 : -1; }) != 0)
      return;
    while (true) {
      std::vector<std::string>& left = levels_.empty() ? root_names : levels_.back().left;
      const int fd = reach(levels_.size());
      if (fd < 0) return;
      if (left.empty()) {
        if (levels_.empty()) return;
        const std::string name = std::move(levels_.back().name);
        levels_.pop_back();
        const int parent = reach(levels_.size());
        if (parent < 0) return;
        unlinkat(parent, name.c_str(), AT_REMOVEDIR);
        continue;
      }
      std::string name = std::move(left.back());
      left.pop_back();
      // A folder refuses unlinkat without AT_REMOVEDIR (EISDIR on Linux).
      if (unlinkat(fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
      OwnedHandle inside = open_folder(fd, name);
      if (inside == NO_HANDLE) continue;
      Level level{std::move(name), std::move(inside), {}};
      if (freeing_handles(level.fd,
                          [&] { return list_names(level.fd, level.left) == 0 ? 0 : -1; }) != 0)
        continue;
      levels_.push_back(std::move(level));
    }
  }

 private:
  struct Level {
    std::string name;
    OwnedHandle fd;                 // closed when handles ran out
    std::vector<std::string> left;  // the names inside not yet removed
  };

  // Runs `call` (0 or -1 and errno) again once after closing every handle
  // held but `keep`, when it failed for want of handles.
  template <typename Call>
  int freeing_handles(int keep, Call call) {
    int result = call();
    if (result != 0 && out_of_handles(errno)) {
      bool closed = false;
      for (Level& level : levels_) {
        if (level.fd != NO_HANDLE && level.fd != keep) {
          level.fd = OwnedHandle();
          closed = true;
        }
      }
      if (closed) result = call();
    }
    return result;
  }

  // The folder `name` inside `at`, or no handle.
  OwnedHandle open_folder(int at, const std::string& name) {
    OwnedHandle folder;
    freeing_handles(at, [&] {
      folder = OwnedHandle(retry([&] {
        return openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }));
      return folder == NO_HANDLE ? -1 : 0;
    });
    return folder;
  }

  // The handle of the folder `depth` levels below the root, opened again
  // from the nearest open folder above it if it was closed; -1 if that fails.
  int reach(std::size_t depth) {
    if (depth == 0) return root_;
    if (levels_[depth - 1].fd != NO_HANDLE) return levels_[depth - 1].fd;
    std::size_t from = depth - 1;
    while (from > 0 && levels_[from - 1].fd == NO_HANDLE) --from;
    OwnedHandle walking;
    int at = from == 0 ? root_ : static_cast<int>(levels_[from - 1].fd);
    for (std::size_t level = from; level < depth; ++level) {
      OwnedHandle next = open_folder(at, levels_[level].name);
      if (next == NO_HANDLE) return -1;
      walking = std::move(next);
      at = walking;
    }
    levels_[depth - 1].fd = std::move(walking);
    return at;
  }

  int root_;
  std::vector<Level> levels_;  // the folders from below the root down to the one being emptied
};

}  // namespace

Status random_bytes(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = retry([&] { return getrandom(bytes.data(), bytes.size(), 0); });
    if (got < 0) return fail(os_error(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

EngineError os_error(int code) {
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return EngineError::message(os_error_text(text, code));
}

OsPath path_from_utf8(std::string_view text) { return OsPath(std::string(text)); }

std::optional<std::string> final_component(const OsPath& path) {
  std::string_view text = path.native();
  while (true) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    const std::size_t slash = text.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (last == ".") {
      text.remove_suffix(1);
      if (text.empty()) return std::nullopt;
      continue;
    }
    if (last.empty() || last == "..") return std::nullopt;
    return std::string(last);
  }
}

Result<OsPath> make_absolute(const OsPath& path) {
  if (path.is_absolute()) return path;
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return fail(os_error(errno));
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return path.empty() ? OsPath(buffer) : OsPath(buffer) / path;
}

Result<ItemInfo> stat_path(const OsPath& path) { return stat_at(AT_FDCWD, trimmed(path).c_str()); }

Result<bool> exists(const OsPath& path) { return exists_at(AT_FDCWD, path.c_str()); }

// ---- File ----

Result<File> File::open_read(const OsPath& path) {
  const int fd = retry([&] { return ::open(path.c_str(), READ_FLAGS); });
  if (fd < 0) return fail(os_error(errno));
  return File(fd);
}

Result<std::size_t> File::read_some(std::span<std::uint8_t> buffer) {
  const ssize_t got = retry([&] { return ::read(fd_, buffer.data(), buffer.size()); });
  if (got < 0) return fail(os_error(errno));
  return static_cast<std::size_t>(got);
}

Status File::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = retry([&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (put < 0) return fail(os_error(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

Status File::seek(std::uint64_t offset) {
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(os_error(errno));
  return {};
}

Result<std::uint64_t> File::position() {
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return fail(os_error(errno));
  return static_cast<std::uint64_t>(at);
}

Result<ItemInfo> File::info() {
  struct stat st {};
  if (fstat(fd_, &st) != 0) return fail(os_error(errno));
  return info_from(st);
}

Status File::sync() {
  if (retry([&] { return fsync(fd_); }) != 0) return fail(os_error(errno));
  return {};
}

Status File::set_modified(std::uint64_t nanoseconds_since_1970) {
  constexpr std::uint64_t per_second = 1'000'000'000;
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(nanoseconds_since_1970 / per_second),
       static_cast<long>(nanoseconds_since_1970 % per_second)},
  };
  if (futimens(fd_, times) != 0) return fail(os_error(errno));
  return {};
}

Status File::close() {
  const int fd = fd_.release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(os_error(errno));
  return {};
}

// Only Windows marks downloaded files.
Status File::write_zone_identifier(std::string_view) { return {}; }

Result<std::optional<std::string>> read_zone_identifier(const OsPath&) {
  return std::optional<std::string>();
}

// ---- Dir ----

Result<Dir> Dir::open(const OsPath& path) {
  const int fd = retry([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return fail(os_error(errno));
  return Dir(fd);
}

Result<Dir> Dir::open_no_follow(const OsPath& path) {
  const int fd = retry([&] {
    return ::open(trimmed(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd < 0) return fail(os_error(errno));
  return Dir(fd);
}

Result<Dir> Dir::open_to_add(const OsPath& path) {
  const std::string text = path.empty() ? "." : path.native();
  int fd = retry([&] { return ::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // A folder that may be written but not read still takes items by name,
  // through a handle that only names it.
  if (fd < 0 && errno == EACCES)
    fd = retry([&] { return ::open(text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0)
    return fail(temporary_creation_error(os_error(errno), display(detail::shown_path(path))));
  return Dir(fd);
}

Result<ItemInfo> Dir::stat(const std::string& name) const { return stat_at(fd_, name.c_str()); }

Result<bool> Dir::exists(const std::string& name) const { return exists_at(fd_, name.c_str()); }

Result<bool> Dir::sizes_are_lengths() const {
  struct statfs system {};
  if (fstatfs(fd_, &system) != 0) return fail(os_error(errno));
  // Disk, memory and network file systems that keep lengths; any other
  // is read to be sure.
  static constexpr unsigned long KEEPING_LENGTHS[] = {
      EXT4_SUPER_MAGIC,      XFS_SUPER_MAGIC,
      BTRFS_SUPER_MAGIC,     TMPFS_MAGIC,
      OVERLAYFS_SUPER_MAGIC, F2FS_SUPER_MAGIC,
      0x2fc12fc1 /* ZFS */,  NFS_SUPER_MAGIC,
      SMB2_SUPER_MAGIC,      0x7366746e /* NTFS */,
      EXFAT_SUPER_MAGIC,     MSDOS_SUPER_MAGIC,
      SQUASHFS_MAGIC,        ISOFS_SUPER_MAGIC,
      UDF_SUPER_MAGIC,       0xca451a4e /* bcachefs */};
  const auto type = static_cast<unsigned long>(system.f_type);
  return std::ranges::find(KEEPING_LENGTHS, type) != std::end(KEEPING_LENGTHS);
}

Result<std::vector<std::string>> Dir::list() const {
  std::vector<std::string> names;
  if (const int code = list_names(fd_, names); code != 0) return fail(os_error(code));
  return names;
}

Result<Dir> Dir::open_dir(const std::string& name) const {
  const int fd = retry(
      [&] { return openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return fail(os_error(errno));
  return Dir(fd);
}

Result<File> Dir::open_file(const std::string& name) const {
  const int fd = retry([&] { return openat(fd_, name.c_str(), READ_FLAGS | O_NOFOLLOW); });
  if (fd < 0) return fail(os_error(errno));
  return File(fd);
}

Status Dir::make_dir(const std::string& name) const {
  if (mkdirat(fd_, name.c_str(), 0777) != 0) return fail(os_error(errno));
  return {};
}

Result<File> Dir::create_file(const std::string& name) const {
  const int fd = retry([&] {
    return openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  });
  if (fd < 0) return fail(os_error(errno));
  return File(fd);
}

Result<File> File::open_no_follow(const OsPath& path) {
  const int fd = retry([&] { return ::open(trimmed(path).c_str(), READ_FLAGS | O_NOFOLLOW); });
  if (fd < 0) return fail(os_error(errno));
  return File(fd);
}

// ---- TempFile ----

namespace {

Status persist_error(const EngineError& error) {
  return fail(EngineError::with_cause(texts::PERSIST_FAILED + error.text(), error.text()));
}

Status persist_error(int code) { return persist_error(os_error(code)); }

bool same_item(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` inside `dir` is, itself and not through a link, the item
// open as `held`.
bool names_held(int dir, const char* name, int held) {
  struct stat named {};
  struct stat open {};
  return fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(held, &open) == 0 &&
         same_item(named, open);
}

EngineError replaced_error(const OsPath& folder, const std::string& name) {
  return EngineError::message(texts::TEMPORARY_REPLACED +
                              quoted_path(display(folder / path_from_utf8(name))));
}

// The path through which the system reaches the file open as `fd`, even
// without a name: "/proc/self/fd/N".
struct ProcPath {
  explicit ProcPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
  char text[32];
};

// Opens a file without a name in `dir`, which persist links into place;
// -1 where the file system cannot make one or /proc, through which it is
// linked without privileges, is not there.
int open_nameless(int dir) {
  const int fd = retry([&] { return openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd < 0) return -1;
  struct stat through_proc {};
  struct stat open {};
  if (stat(ProcPath(fd).text, &through_proc) != 0 || fstat(fd, &open) != 0 ||
      !same_item(through_proc, open)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The named temporary file of the operation under way, for
// remove_temporary_file_now: written by the thread that owns the file and
// read by a signal handler, so lock-free atomics only. One file at a time;
// another one made meanwhile goes unregistered.
class PendingRemoval {
 public:
  void enter(int folder, int file, const std::string& name) {
    int none = NONE;
    if (name.size() >= NAME_BYTES || !file_.compare_exchange_strong(none, CLAIMED)) return;
    for (std::size_t i = 0; i <= name.size(); ++i) name_[i].store(name.c_str()[i]);
    folder_.store(folder);
    file_.store(file);  // published last
  }

  void leave(int file) {
    int entered = file;
    file_.compare_exchange_strong(entered, NONE);
  }

  // Only what a signal handler may call: the name is removed if it is still
  // the file's.
  void remove() {
    const int file = file_.load();
    if (file < 0) return;
    char name[NAME_BYTES];
    for (std::size_t i = 0; i < NAME_BYTES; ++i) name[i] = name_[i].load();
    name[NAME_BYTES - 1] = '\0';
    const int folder = folder_.load();
    if (names_held(folder, name, file)) unlinkat(folder, name, 0);
  }

 private:
  static constexpr int NONE = -1;
  static constexpr int CLAIMED = -2;
  static constexpr std::size_t NAME_BYTES = 16;
  static_assert(std::atomic<int>::is_always_lock_free && std::atomic<char>::is_always_lock_free);
  std::atomic<int> file_{NONE};
  std::atomic<int> folder_{NONE};
  std::atomic<char> name_[NAME_BYTES] = {};
};

PendingRemoval pending_removal;

}  // namespace

TempFile::~TempFile() {
  if (persisted_ || folder_.fd_ == NO_HANDLE || name_.empty()) return;
  pending_removal.leave(file_.fd_);
  // Another item in its place is not ours to remove.
  if (names_held(folder_.fd_, name_.c_str(), file_.fd_)) unlinkat(folder_.fd_, name_.c_str(), 0);
}

Result<TempFile> TempFile::create_in(Dir folder, const OsPath& folder_path) {
  OsPath shown = detail::shown_path(folder_path);
  // Whatever keeps a nameless file from being made, the named one is tried
  // and reports the failure in the form of every other.
  if (!test_seams().named_temporary_files) {
    if (const int fd = open_nameless(folder.fd_); fd >= 0)
      return TempFile(std::move(folder), File(fd), "", std::move(shown));
  }
  ZELT_ASSIGN_OR_RETURN(
      auto created,
      detail::create_under_fresh_name<TempFile>(
          folder_path, [&](const std::string& name) -> detail::Attempt<TempFile> {
            const int fd = retry([&] {
              return openat(folder.fd_, name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            });
            if (fd >= 0)
              return Result<TempFile>(TempFile(std::move(folder), File(fd), name, shown));
            if (errno == EEXIST) return std::nullopt;
            return Result<TempFile>(fail(os_error(errno)));
          }));
  ZELT_TRY(created.choose_move());
  pending_removal.enter(created.folder_.fd_, created.file_.fd_, created.name_);
  return created;
}

// Some file systems know no RENAME_NOREPLACE, and some of those no links
// either; finding out now spares the work of writing an archive that could
// never be moved into place.
Status TempFile::choose_move() {
  for (int attempt = 0; attempt < detail::TEMPORARY_NAME_ATTEMPTS; ++attempt) {
    ZELT_ASSIGN_OR_RETURN(auto name, detail::temporary_name());
    if (move_file(folder_.fd_, name_.c_str(), name.c_str(), false) != 0) {
      if (errno == EEXIST) continue;
      if (!lacks_no_replace(errno)) return persist_error(errno);
      if (move_file(folder_.fd_, name_.c_str(), name.c_str(), true) != 0) {
        if (errno == EEXIST) continue;
        return persist_error(errno);
      }
      moves_by_link_ = true;
    }
    name_ = std::move(name);
    return {};
  }
  return persist_error(EEXIST);
}

Status TempFile::persist(const std::string& name) {
  if (fchmod(file_.fd_, 0666 & ~UMASK) != 0) return persist_error(errno);
  if (name_.empty()) {
    if (test_seams().before_final_rename) test_seams().before_final_rename();
    // A link never replaces, and it names the file held, whatever happened
    // to any name meanwhile.
    if (linkat(AT_FDCWD, ProcPath(file_.fd_).text, folder_.fd_, name.c_str(), AT_SYMLINK_FOLLOW) !=
        0)
      return persist_error(errno);
  } else {
    if (!names_held(folder_.fd_, name_.c_str(), file_.fd_))
      return persist_error(replaced_error(folder_path_, name_));
    if (test_seams().before_final_rename) test_seams().before_final_rename();
    if (move_file(folder_.fd_, name_.c_str(), name.c_str(), moves_by_link_) != 0)
      return persist_error(errno);
    // The name may have been given to another item just before the move:
    // that item goes back where it was found.
    if (!names_held(folder_.fd_, name.c_str(), file_.fd_)) {
      move_file(folder_.fd_, name.c_str(), name_.c_str(), moves_by_link_);
      return persist_error(replaced_error(folder_path_, name_));
    }
    pending_removal.leave(file_.fd_);
  }
  persisted_ = true;
  // The new name must survive a power cut as well as the data. A folder
  // that may not be read was opened without reading and cannot be synced.
  fsync(folder_.fd_);
  return {};
}

// ---- TempDir ----

TempDir::~TempDir() {
  if (persisted_ || parent_.fd_ == NO_HANDLE) return;
  // Our own folder is emptied wherever it is now; its name is removed only
  // while it is still its name.
  TreeRemover(dir_.fd_).remove_contents();
  if (names_held(parent_.fd_, name_.c_str(), dir_.fd_))
    unlinkat(parent_.fd_, name_.c_str(), AT_REMOVEDIR);
}

Result<TempDir> TempDir::create_in(Dir parent, const OsPath& parent_path) {
  const OsPath shown = detail::shown_path(parent_path);
  return detail::create_under_fresh_name<TempDir>(
      parent_path, [&](const std::string& name) -> detail::Attempt<TempDir> {
        if (mkdirat(parent.fd_, name.c_str(), 0700) != 0) {
          if (errno == EEXIST) return std::nullopt;
          return Result<TempDir>(fail(os_error(errno)));
        }
        auto dir = parent.open_dir(name);
        if (!dir) {
          unlinkat(parent.fd_, name.c_str(), AT_REMOVEDIR);
          return Result<TempDir>(fail(dir.error()));
        }
        return Result<TempDir>(TempDir(std::move(parent), std::move(*dir), name, shown));
      });
}

Status TempDir::persist(const std::string& name) {
  if (!names_held(parent_.fd_, name_.c_str(), dir_.fd_))
    return fail(replaced_error(parent_path_, name_));
  if (fchmod(dir_.fd_, 0777 & ~UMASK) != 0) return fail(os_error(errno));
  if (test_seams().before_final_rename) test_seams().before_final_rename();
  if (rename_folder(parent_.fd_, name_.c_str(), name.c_str()) != 0) return fail(os_error(errno));
  // The name may have been given to another item just before the rename:
  // that item goes back where it was found.
  if (!names_held(parent_.fd_, name.c_str(), dir_.fd_)) {
    renameat2(parent_.fd_, name.c_str(), parent_.fd_, name_.c_str(), RENAME_NOREPLACE);
    return fail(replaced_error(parent_path_, name_));
  }
  persisted_ = true;
  return {};
}

std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

namespace {

// Under an address-space limit, room for what the threads of an operation
// map beyond their allocations: 8 MiB of stack and up to 64 MiB of
// allocator arena each for the writer and a first worker.
constexpr std::uint64_t THREAD_ADDRESS_MARGIN = 2 * (8 + 64) * (std::uint64_t{1} << 20);

// The start of a small file of the system's, or nullopt.
std::optional<std::string> read_system_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(4096, '\0');
  const ssize_t got = read(fd, text.data(), text.size());
  close(fd);
  if (got < 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(got));
  return text;
}

// Calls `visit` with the folder of the process's control group in the
// hierarchy mounted at `root` that `controller` names (see cgroup_path), and
// of each group above it up to the root: the limit in force is the least of
// theirs. In a container the path may name the group as the host sees it,
// and only the folders above it exist.
template <typename Visit>
void for_each_cgroup(const std::string& membership, std::string_view controller,
                     const std::string& root, Visit visit) {
  std::optional<std::string> path = cgroup_path(membership, controller);
  if (!path) return;
  while (true) {
    visit(root + (*path == "/" ? std::string() : *path));
    if (*path == "/") return;
    const std::size_t slash = path->rfind('/');
    path->resize(slash == 0 ? 1 : slash);
  }
}

// The first line of a control group's file, or nullopt.
std::optional<std::string> read_cgroup_file(const std::string& folder, const char* name) {
  return read_system_file(folder + "/" + name);
}

// The address space the process has mapped.
std::uint64_t mapped_bytes() {
  const std::optional<std::string> statm = read_system_file("/proc/self/statm");
  const long page_size = sysconf(_SC_PAGESIZE);
  if (!statm || page_size <= 0) return 0;
  return std::strtoull(statm->c_str(), nullptr, 10) * static_cast<std::uint64_t>(page_size);
}

}  // namespace

std::uint64_t usable_memory() {
  std::uint64_t memory = physical_memory();
  const auto lower_to = [&](std::uint64_t limit) {
    if (memory == 0 || limit < memory) memory = std::max<std::uint64_t>(limit, 1);
  };
  if (const auto membership = read_system_file("/proc/self/cgroup")) {
    const auto limit_in = [&](const char* name) {
      return [&, name](const std::string& folder) {
        if (const auto text = read_cgroup_file(folder, name)) {
          if (const auto limit = parse_memory_max(*text)) lower_to(*limit);
        }
      };
    };
    for_each_cgroup(*membership, "", "/sys/fs/cgroup", limit_in("memory.max"));
    for_each_cgroup(*membership, "memory", "/sys/fs/cgroup/memory",
                    limit_in("memory.limit_in_bytes"));
  }
  rlimit address_space{};
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t taken = mapped_bytes() + THREAD_ADDRESS_MARGIN;
    const std::uint64_t limit = address_space.rlim_cur;
    lower_to(limit > taken ? limit - taken : 1);
  }
  return memory;
}

void return_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

unsigned usable_processors() {
  unsigned processors = std::thread::hardware_concurrency();
  const auto lower_to = [&](std::optional<unsigned> limit) {
    if (limit && *limit != 0 && (processors == 0 || *limit < processors)) processors = *limit;
  };
  cpu_set_t affinity;
  CPU_ZERO(&affinity);
  if (sched_getaffinity(0, sizeof affinity, &affinity) == 0) {
    lower_to(static_cast<unsigned>(CPU_COUNT(&affinity)));
  }
  if (const auto membership = read_system_file("/proc/self/cgroup")) {
    for_each_cgroup(*membership, "", "/sys/fs/cgroup", [&](const std::string& folder) {
      if (const auto text = read_cgroup_file(folder, "cpu.max")) lower_to(parse_cpu_max(*text));
    });
    for_each_cgroup(*membership, "cpu", "/sys/fs/cgroup/cpu", [&](const std::string& folder) {
      const auto quota = read_cgroup_file(folder, "cpu.cfs_quota_us");
      const auto period = read_cgroup_file(folder, "cpu.cfs_period_us");
      if (quota && period) {
        lower_to(parse_cpu_max(quota->substr(0, quota->find('\n')) + " " + *period));
      }
    });
  }
  return std::max(processors, 1u);
}

}  // namespace zelt::platform

namespace zelt {

void remove_temporary_file_now() noexcept { platform::pending_removal.remove(); }

std::string display_text(const OsPath& path) { return to_utf8_lossy(path.native()); }

std::optional<std::tm> local_calendar(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm calendar{};
  if (localtime_r(&time, &calendar) == nullptr) return std::nullopt;
  return calendar;
}

}  // namespace zelt
