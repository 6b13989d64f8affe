/*
 * Gives a fuzz run its own temporary directory, writes each input there as a resealed archive, and
 * lists the top level so that stray files show up.
 */
#include "fuzz_folder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/archive_builder.hpp"

namespace zelt::fuzz {

namespace fs = std::filesystem;

FuzzFolder::FuzzFolder() {
  std::string pattern = (fs::temp_directory_path() / "zelt-fuzz-XXXXXX").string();
  // mkdtemp writes the generated name over the six X in pattern itself, so path_ can be set only
  // after it succeeds.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

FuzzFolder::~FuzzFolder() {
  // With an error_code, a failed removal is not thrown out of the destructor, which would
  // terminate the process.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path FuzzFolder::write_resealed(std::string_view name, const std::uint8_t* data,
                                    std::size_t size) const {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // Shorter inputs are refused before the seal is looked at.
  if (bytes.size() >= 44) bytes = testing::resealed(std::move(bytes));
  const fs::path file = path_ / name;
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::string FuzzFolder::listing() const {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(path_))
    names.push_back(item.path().filename().string());
  // Directory iteration has no specified order; sorting gives the same text for the same names.
  std::ranges::sort(names);
  std::string joined;
  for (const std::string& name : names) joined += name + "\n";
  return joined;
}

void finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::abort();
}

}  // namespace zelt::fuzz
