// Linux implementation of the platform layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "engine/errors.hpp"
#include "engine/platform.hpp"
#include "engine/platform_shared.hpp"
#include "engine/unicode.hpp"

namespace zelt::platform {
namespace {

// Opening a FIFO or a device for reading can block for ever; without
// blocking it opens at once, and the caller refuses what is not a file.
// Reads of regular files ignore the flag.
constexpr int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// The path without trailing separators and "." components, which would make
// the system resolve a link at its end instead of reporting the link.
std::string trimmed(const OsPath& path) {
  // For "/a/b/./" the loop passes through "/a/b/." and "/a/b/" and stops at "/a/b". It keeps at
  // least one character, so "/" and "." stay as they are.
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

// Call this directly after the failed call; another library call in between may overwrite errno.
Status last_error() { return fail(os_error(errno)); }

// Retries a system call interrupted by a signal.
template <typename Call>
auto retry(Call call) {
  // Only -1 counts as a failure here. When the error is not EINTR, errno still holds it on return,
  // and callers build their error from it.
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// FIFOs, sockets and devices match no branch and keep the kind that a fresh ItemInfo starts with.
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

// Describes a link itself, not its target. A relative `name` is looked up from `dir_fd`, and
// AT_FDCWD stands for the current folder.
Result<ItemInfo> stat_at(int dir_fd, const char* name) {
  struct stat st {};
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(os_error(errno));
  return info_from(st);
}

// A link whose target is missing still counts as existing. Only ENOENT means "no"; other failures,
// such as a folder that may not be searched, are reported as errors.
Result<bool> exists_at(int dir_fd, const char* name) {
  struct stat st {};
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return fail(os_error(errno));
}

}  // namespace

void close_native(NativeHandle handle) { ::close(handle); }

namespace {

// Resetting to -1 makes a second call on the same variable do nothing, instead of closing a number
// the system may have handed out again.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The process's file-creation mask, read without changing it.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value is octal: for "Umask:" followed by a tab and "0022", substr(6) leaves the tab,
    // which stoul skips, and base 8 yields 022.
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  // Without /proc the only way to learn it is to set it and restore it.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Renames without ever replacing; file systems without RENAME_NOREPLACE get
// link + unlink, which fails the same way when the target exists.
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to, bool is_folder) {
  if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  // Only these two codes mean that the flag or the call is unsupported. Others, such as EEXIST,
  // are the real answer and stay in errno for the caller.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // Folders cannot be hard-linked, so there is no fallback for them; errno still holds the
  // renameat2 error.
  if (is_folder) return -1;
  // The link comes before the unlink, so the file has both names for a moment but is never without
  // one.
  if (linkat(from_dir, from, to_dir, to, 0) != 0) return -1;
  unlinkat(from_dir, from, 0);
  return 0;
}

// Declared ahead because it and remove_contents() call each other, one level deeper each time.
void remove_tree_at(int dir_fd, const char* name);

void remove_contents(int fd) {
  // closedir() also closes the descriptor given to fdopendir(). Handing over a duplicate keeps
  // `fd` open for the removals below.
  const int listing = dup(fd);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  // The names are collected before anything is removed, so the folder does not change while it is
  // being read, and no listing stays open during the recursion.
  std::vector<std::string> names;
  while (const dirent* item = readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
      names.emplace_back(item->d_name);
    }
  }
  closedir(dir);
  for (const std::string& name : names) remove_tree_at(fd, name.c_str());
}

// Removes `name` inside `dir_fd` and, for a folder, everything inside it,
// never following a link.
void remove_tree_at(int dir_fd, const char* name) {
  // Files and links go here at once. On a folder this call fails, and the code goes on to empty it
  // first.
  if (unlinkat(dir_fd, name, 0) == 0) return;
  // O_NOFOLLOW makes the open fail if the name is a link by now, so the removal cannot wander into
  // the link's target.
  int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  remove_contents(fd);
  close_fd(fd);
  // Succeeds only on an empty folder. Errors are not reported in this function, so a folder that
  // still holds something simply stays.
  unlinkat(dir_fd, name, AT_REMOVEDIR);
}

// A bare name such as "a.txt" has an empty parent, and open("") fails; "." names the current
// folder instead.
std::string parent_text(const std::string& folder) { return folder.empty() ? "." : folder; }

}  // namespace

namespace detail {

Status random_bytes(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // getrandom() may deliver fewer bytes than asked for, so the loop moves on by what arrived
    // until the span is empty.
    const ssize_t got = retry([&] { return getrandom(bytes.data(), bytes.size(), 0); });
    if (got < 0) return last_error();
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace detail

EngineError os_error(int code) {
  char buffer[256];
  // This variant of strerror_r returns the text and may leave `buffer` untouched, so only the
  // returned pointer is used. Code 2 gives "No such file or directory (os error 2)" in the default
  // locale.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return EngineError::message(std::string(text) + " (os error " + std::to_string(code) + ")");
}

std::string display(const OsPath& path) { return to_utf8_lossy(path.native()); }

OsPath path_from_utf8(std::string_view text) { return OsPath(std::string(text)); }

// "a/b/./" loses its slash, then the ".", then another slash, and yields "b". "/", "." and "a/.."
// have no usable last name and yield nullopt.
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

// Only puts the current folder in front; links, "." and ".." in the path are left unresolved.
Result<OsPath> make_absolute(const OsPath& path) {
  if (path.is_absolute()) return path;
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means the buffer was too small, so it is doubled and the call repeated. Other errors
    // end the search.
    if (errno != ERANGE) return fail(os_error(errno));
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  // Joining an empty path would append a trailing slash, so the folder is returned alone.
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

// May return fewer bytes than the buffer holds; 0 for a non-empty buffer means the end of the
// file.
Result<std::size_t> File::read_some(std::span<std::uint8_t> buffer) {
  const ssize_t got = retry([&] { return ::read(fd_, buffer.data(), buffer.size()); });
  if (got < 0) return fail(os_error(errno));
  return static_cast<std::size_t>(got);
}

Status File::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // write() may accept only part: if 100 bytes are given and 60 taken, the next round sends the
    // last 40. After an error, the bytes already accepted remain in the file.
    const ssize_t put = retry([&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (put < 0) return last_error();
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

Status File::seek(std::uint64_t offset) {
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return last_error();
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
  if (retry([&] { return fsync(fd_); }) != 0) return last_error();
  return {};
}

Status File::set_modified(std::uint64_t nanoseconds_since_1970) {
  constexpr std::uint64_t per_second = 1'000'000'000;
  // The first entry is the access time, left alone by UTIME_OMIT. For the second, 1'500'000'000
  // becomes 1 second and 500'000'000 nanoseconds; the remainder stays below one billion, as
  // futimens requires.
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(nanoseconds_since_1970 / per_second),
       static_cast<long>(nanoseconds_since_1970 % per_second)},
  };
  if (futimens(fd_, times) != 0) return last_error();
  return {};
}

Status File::close() {
  // The descriptor is given up before closing, so it is not closed a second time later. EINTR is
  // not retried: Linux has already freed the number, and another thread may have received it.
  const int fd = fd_.release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
}

// ---- Dir ----

Result<Dir> Dir::open(const OsPath& path) {
  // Follows a link at the end of the path, unlike open_no_follow(). O_DIRECTORY makes the call
  // fail on anything that is not a folder.
  const int fd = retry([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return fail(os_error(errno));
  return Dir(fd);
}

Result<Dir> Dir::open_no_follow(const OsPath& path) {
  const int fd =
      retry([&] { return ::open(trimmed(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return fail(os_error(errno));
  return Dir(fd);
}

Result<ItemInfo> Dir::stat(const std::string& name) const { return stat_at(fd_, name.c_str()); }

Result<bool> Dir::exists(const std::string& name) const { return exists_at(fd_, name.c_str()); }

Result<std::vector<std::string>> Dir::list() const {
  const int listing = dup(fd_);
  if (listing < 0) return fail(os_error(errno));
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    // Saved first because close() may change errno.
    const int code = errno;
    ::close(listing);
    return fail(os_error(code));
  }
  // The duplicate shares the position: start from the top every time.
  rewinddir(dir);
  std::vector<std::string> names;
  // readdir() returns null both at the end and on an error, and only errno tells them apart. It is
  // therefore cleared before every call, also after emplace_back, which may have set it.
  errno = 0;
  while (const dirent* item = readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
      names.emplace_back(item->d_name);
    }
    errno = 0;
  }
  // Read before closedir(), which may overwrite it. On an error the names gathered so far are
  // dropped, so a partial list is never returned.
  const int code = errno;
  closedir(dir);
  if (code != 0) return fail(os_error(code));
  return names;
}

// The name is looked up from the open descriptor, so it still refers to the same folder if that
// folder has been renamed meanwhile.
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
  // The process mask reduces 0777, for example to 0755 with mask 022. An existing name is an
  // error.
  if (mkdirat(fd_, name.c_str(), 0777) != 0) return last_error();
  return {};
}

Result<File> Dir::create_file(const std::string& name) const {
  const int fd = retry([&] {
    // O_EXCL together with O_CREAT fails if the name exists, even as a link, so an existing file
    // is never opened or truncated.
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

TempFile::~TempFile() {
  if (!persisted_) ::unlink(path_.c_str());
}

Result<TempFile> TempFile::create_in(const OsPath& folder) {
  return detail::create_under_fresh_name<TempFile>(
      folder, [](const OsPath& where, const std::string& name) -> detail::Attempt<TempFile> {
        OsPath path = where / name;
        const int fd =
            retry([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
        if (fd >= 0) return Result<TempFile>(TempFile(File(fd), std::move(path)));
        // An empty optional reports that the name is taken, as distinct from a real error, which
        // is returned as a Result.
        if (errno == EEXIST) return std::nullopt;
        return Result<TempFile>(fail(temporary_creation_error(os_error(errno), display(path))));
      });
}

Status TempFile::persist(const OsPath& target) {
  const auto persist_error = [](int code) {
    const std::string text = os_error(code).text();
    return fail(EngineError::with_cause("failed to persist temporary file: " + text, text));
  };
  // The file was created with 0600 and gets the usual mode, 0644 for mask 022, before the rename,
  // so it never appears under the target name with the narrow one.
  if (fchmod(file_.fd_, 0666 & ~current_umask()) != 0) return persist_error(errno);
  if (rename_no_replace(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), false) != 0) {
    // `persisted_` is still false here, so the destructor removes the temporary file.
    return persist_error(errno);
  }
  persisted_ = true;
  // The new name must survive a power cut as well as the data.
  const std::string parent = parent_text(target.parent_path().native());
  // The rename is already done at this point, so a failure to open or sync the parent does not
  // turn the result into an error.
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd >= 0) {
    fsync(parent_fd);
    ::close(parent_fd);
  }
  return {};
}

// ---- TempDir ----

TempDir::~TempDir() {
  if (persisted_ || parent_.fd_ < 0) return;
  // The contents go first because AT_REMOVEDIR accepts only an empty folder. Working through the
  // open descriptors avoids looking up the parent's path again.
  remove_contents(dir_.fd_);
  dir_ = Dir();
  unlinkat(parent_.fd_, name_.c_str(), AT_REMOVEDIR);
}

Result<TempDir> TempDir::create_in(const OsPath& parent) {
  return detail::create_under_fresh_name<TempDir>(
      parent, [](const OsPath& where, const std::string& name) -> detail::Attempt<TempDir> {
        const OsPath path = where / name;
        if (::mkdir(path.c_str(), 0700) != 0) {
          if (errno == EEXIST) return std::nullopt;
          return Result<TempDir>(fail(temporary_creation_error(os_error(errno), display(path))));
        }
        auto parent_dir = Dir::open(where);
        // Carries the parent's error over when it could not be opened, so the one check below
        // covers both failures. No TempDir exists yet at that point, so the new folder is removed
        // by hand.
        auto dir = parent_dir ? parent_dir->open_dir(name) : Result<Dir>(fail(parent_dir.error()));
        if (!dir) {
          ::rmdir(path.c_str());
          return Result<TempDir>(fail(temporary_creation_error(dir.error(), display(path))));
        }
        return Result<TempDir>(TempDir(std::move(*parent_dir), std::move(*dir), name));
      });
}

Status TempDir::persist(const std::string& name) {
  // Widens the 0700 from creation, to 0755 for mask 022. The folder stays in the same parent and
  // only changes its name; an existing `name` is an error, and the destructor then still cleans
  // up.
  if (fchmod(dir_.fd_, 0777 & ~current_umask()) != 0) return last_error();
  if (rename_no_replace(parent_.fd_, name_.c_str(), parent_.fd_, name.c_str(), true) != 0) {
    return last_error();
  }
  persisted_ = true;
  return {};
}

std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  // 0 tells the caller that the size is unknown. Otherwise 4'194'304 pages of 4096 bytes give 16
  // GiB, multiplied in 64 bits so that a narrower long cannot overflow.
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace zelt::platform
