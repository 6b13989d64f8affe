// Linux implementation of the platform layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/errors.hpp"
#include "engine/forward.hpp"
#include "engine/platform/platform.hpp"
#include "engine/platform/platform_shared.hpp"
#include "engine/texts.hpp"
#include "engine/text/unicode.hpp"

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
  return EngineError::message(std::string(text) + texts::OS_ERROR_NUMBER + std::to_string(code) +
                              ")");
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

Status persist_error(int code) {
  const std::string text = os_error(code).text();
  return fail(EngineError::with_cause(texts::PERSIST_FAILED + text, text));
}

}  // namespace

TempFile::~TempFile() {
  if (!persisted_ && folder_.fd_ != NO_HANDLE) unlinkat(folder_.fd_, name_.c_str(), 0);
}

Result<TempFile> TempFile::create_in(Dir folder, const OsPath& folder_path) {
  ZELT_ASSIGN_OR_RETURN(
      auto created, detail::create_under_fresh_name<TempFile>(
                        folder_path, [&](const std::string& name) -> detail::Attempt<TempFile> {
                          const int fd = retry([&] {
                            return openat(folder.fd_, name.c_str(),
                                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                          });
                          if (fd >= 0)
                            return Result<TempFile>(TempFile(std::move(folder), File(fd), name));
                          if (errno == EEXIST) return std::nullopt;
                          return Result<TempFile>(fail(os_error(errno)));
                        }));
  ZELT_TRY(created.choose_move());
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
  if (move_file(folder_.fd_, name_.c_str(), name.c_str(), moves_by_link_) != 0)
    return persist_error(errno);
  persisted_ = true;
  // The new name must survive a power cut as well as the data. A folder
  // that may not be read was opened without reading and cannot be synced.
  fsync(folder_.fd_);
  return {};
}

// ---- TempDir ----

TempDir::~TempDir() {
  if (persisted_ || parent_.fd_ == NO_HANDLE) return;
  TreeRemover(dir_.fd_).remove_contents();
  dir_ = Dir();
  unlinkat(parent_.fd_, name_.c_str(), AT_REMOVEDIR);
}

Result<TempDir> TempDir::create_in(Dir parent, const OsPath& parent_path) {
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
        return Result<TempDir>(TempDir(std::move(parent), std::move(*dir), name));
      });
}

Status TempDir::persist(const std::string& name) {
  if (fchmod(dir_.fd_, 0777 & ~UMASK) != 0) return fail(os_error(errno));
  if (rename_folder(parent_.fd_, name_.c_str(), name.c_str()) != 0) return fail(os_error(errno));
  persisted_ = true;
  return {};
}

std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace zelt::platform

namespace zelt {

std::string display_text(const OsPath& path) { return to_utf8_lossy(path.native()); }

std::optional<std::tm> local_calendar(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm calendar{};
  if (localtime_r(&time, &calendar) == nullptr) return std::nullopt;
  return calendar;
}

}  // namespace zelt
