// The parts of the platform layer that are the same on every system.
#include <algorithm>
#include <charconv>
#include <climits>
#include <system_error>
#include <utility>

#include "engine/errors.hpp"
#include "engine/fill_buffer.hpp"
#include "engine/forward.hpp"
#include "engine/platform/platform.hpp"
#include "engine/platform/platform_shared.hpp"
#include "zelt/text.hpp"

namespace zelt::platform {

// Holds what needs no system call of its own: walks through folder handles, moves of temporary
// items, fresh temporary names, and the parsing of control group text. The parsers take text
// already read and give nullopt for whatever sets no usable limit, so callers simply skip it. On
// Linux, cgroup_path first picks the group's folder, then parse_memory_max and parse_cpu_max read
// the limits found there and in the groups above.
Status File::read_exact(std::span<std::uint8_t> buffer) { return fill_buffer(*this, buffer); }

Result<File> open_file_below(const OsPath& root, std::span<const std::string_view> below) {
  if (below.empty()) return File::open_no_follow(root);
  ZELT_ASSIGN_OR_RETURN(auto dir, Dir::open_no_follow(root));
  for (std::string_view folder : below.first(below.size() - 1)) {
    ZELT_ASSIGN_OR_RETURN(auto next, dir.open_dir(std::string(folder)));
    // The next folder is already open, so the assignment can close the one it was reached through;
    // a walk of any depth holds two handles at most.
    dir = std::move(next);
  }
  return dir.open_file(std::string(below.back()));
}

// Marking the source persisted makes its destructor return at once, so the file is not deleted
// under the new owner.
TempFile::TempFile(TempFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      folder_path_(std::move(other.folder_path_)),
      moves_by_link_(other.moves_by_link_),
      persisted_(std::exchange(other.persisted_, true)) {}

TempDir::TempDir(TempDir&& other) noexcept
    : parent_(std::move(other.parent_)),
      dir_(std::move(other.dir_)),
      name_(std::move(other.name_)),
      parent_path_(std::move(other.parent_path_)),
      persisted_(std::exchange(other.persisted_, true)) {}

TestSeams& test_seams() {
  static TestSeams seams;
  return seams;
}

namespace detail {

// Gives ".tmp" and six random characters; uniqueness is left to the caller, which must create the
// item exclusively and try another name on a clash.
Result<std::string> temporary_name() {
  static constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".tmp";
  while (name.size() < 10) {
    std::uint8_t bytes[16];
    ZELT_TRY(random_bytes(bytes));
    for (std::uint8_t byte : bytes) {
      // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
      if (byte < 248 && name.size() < 10) name.push_back(ALPHABET[byte % 62]);
    }
  }
  return name;
}

// Used for messages, so failing to find the working folder is no error: the path is then shown as
// given.
OsPath shown_path(const OsPath& folder) {
  auto absolute = make_absolute(folder);
  return absolute ? *absolute : folder;
}

}  // namespace detail

Result<bool> TempDir::sibling_exists(const std::string& name) const { return parent_.exists(name); }

namespace {

// The text up to the end of its first line, without surrounding blanks.
std::string_view first_line(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requiring the whole text to be used rejects "12x"; "max", "-1" and values beyond 64 bits fail
  // as well.
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> cgroup_path(std::string_view proc_self_cgroup,
                                       std::string_view controller) {
  while (!proc_self_cgroup.empty()) {
    const std::size_t end = proc_self_cgroup.find('\n');
    std::string_view line = proc_self_cgroup.substr(0, end);
    proc_self_cgroup.remove_prefix(end == std::string_view::npos ? proc_self_cgroup.size()
                                                                 : end + 1);
    // "<id>:<controllers>:<path>"
    const std::size_t first = line.find(':');
    // Only the first two colons separate fields, so a path may contain colons itself.
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view path = line.substr(second + 1);
    if (!path.starts_with('/')) continue;
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    if (controller.empty()) {
      // The unified hierarchy is the line with id 0 and no controllers; named version 1
      // hierarchies may lack controllers too, but have another id.
      if (line.substr(0, first) == "0" && controllers.empty()) return std::string(path);
      continue;
    }
    while (!controllers.empty()) {
      const std::size_t comma = controllers.find(',');
      // Whole names are compared, so "cpu" matches in "cpu,cpuacct" but not in "cpuset".
      if (controllers.substr(0, comma) == controller) return std::string(path);
      if (comma == std::string_view::npos) break;
      controllers.remove_prefix(comma + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_memory_max(std::string_view text) {
  return parse_number(first_line(text));
}

std::optional<unsigned> parse_cpu_max(std::string_view text) {
  const std::string_view line = first_line(text);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> quota = parse_number(line.substr(0, space));
  const std::optional<std::uint64_t> period = parse_number(line.substr(space + 1));
  if (!quota || !period || *period == 0 || *quota == 0) return std::nullopt;
  // Rounds up without a sum that could overflow: "150000 100000" gives 1 + 1 = 2 processors.
  const std::uint64_t processors = *quota / *period + (*quota % *period != 0);
  // Capping before the cast keeps a huge quota from wrapping to a small number.
  return static_cast<unsigned>(std::min<std::uint64_t>(processors, UINT_MAX));
}

}  // namespace zelt::platform

namespace zelt {

std::optional<OsPath> final_component(const OsPath& path) {
  const std::optional<std::string> name = platform::final_component(path);
  if (!name) return std::nullopt;
  return platform::path_from_utf8(*name);
}

}  // namespace zelt
