/*
 * Gives a test its own folder below the system's temporary directory, with helpers to fill and
 * read it. The folder lives exactly as long as its ScratchDir, so paths taken from it are of use
 * only until then. Names are UTF-8 on the outside and become native paths through utf8_path.
 */
#include "support/scratch.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <cstdlib>
#include <string>

namespace zelt::testing {

ScratchDir::ScratchDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = std::filesystem::temp_directory_path() / ("zelt-test-" + std::to_string(random()));
    // False means that the name already exists, so another number is tried; other errors throw.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("no fresh scratch folder");
}

ScratchDir::~ScratchDir() {
  // The error_code overloads keep failures during cleanup from throwing out of the destructor.
  std::error_code ignored;
  // Tests may leave folders without write permission behind.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a folder only at the next increment, so the bits added here still let it
    // descend. Links are left out because the change would reach their targets, perhaps outside
    // the scratch folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string generic_utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path ScratchDir::write(std::string_view name, std::string_view content) const {
  const std::filesystem::path file = path_ / utf8_path(name);
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the path is returned.
  std::ofstream(file, std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
  return file;
}

std::filesystem::path ScratchDir::make_dir(std::string_view name) const {
  const std::filesystem::path folder = path_ / utf8_path(name);
  std::filesystem::create_directories(folder);
  return folder;
}

// In one read: byte by byte, files of megabytes take seconds under the sanitizers.
std::string read_file(const std::filesystem::path& path) {
  // Opening at the end lets tellg give the size. A file that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string content(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(in.gcount()));
  return content;
}

std::string random_bytes(std::size_t size) {
  // With a fixed seed, a shorter result is also the beginning of a longer one.
  std::mt19937 random(11);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

std::vector<std::string> listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    names.push_back(utf8_of(item.path().filename()));
  }
  // directory_iterator gives no fixed order, so sorting makes listings comparable.
  std::ranges::sort(names);
  return names;
}

}  // namespace zelt::testing
