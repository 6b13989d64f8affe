// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::testing {

// A path from UTF-8 text, on every system (a plain string would be taken in
// the ANSI code page on Windows).
std::filesystem::path utf8_path(std::string_view text);
// A path as UTF-8 text, with the system's separators or with "/".
std::string utf8_of(const std::filesystem::path& path);
std::string generic_utf8_of(const std::filesystem::path& path);

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / utf8_path(name); }

  // Writes `content` to the file `name` below the folder, making parents.
  std::filesystem::path write(std::string_view name, std::string_view content) const;
  std::filesystem::path make_dir(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// Bytes that do not compress, the same on every run.
std::string random_bytes(std::size_t size);

// The names directly inside `folder`, as UTF-8, sorted.
std::vector<std::string> listing(const std::filesystem::path& folder);

}  // namespace zelt::testing
