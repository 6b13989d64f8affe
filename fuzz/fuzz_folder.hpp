// What the reading targets share: a folder of their own for the archive and
// the extraction target, and the fuzzed bytes turned into a sealed archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zelt::fuzz {

// A fresh folder under the system's temporary folder for the whole run,
// removed with everything in it when the process ends normally.
class FuzzFolder {
 public:
  FuzzFolder();
  ~FuzzFolder();
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes the fuzzed bytes as the file `name`, their last 32 bytes replaced
  // by the digest of the others, so that the reader goes past its seal.
  std::filesystem::path write_resealed(std::string_view name, const std::uint8_t* data,
                                       std::size_t size) const;
  // The names directly inside the folder, sorted.
  std::string listing() const;

 private:
  std::filesystem::path path_;
};

// Ends the process as a crash, so that libFuzzer keeps the input.
[[noreturn]] void finding(const std::string& what);

}  // namespace zelt::fuzz
