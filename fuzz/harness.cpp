/*
 * Puts fuzzed bytes on disk under a matching seal, and turns a broken expectation into a printed
 * line and an abort.
 */
#include "harness.hpp"

#include <cstdio>
#include <cstdlib>

#include "support/archive_builder.hpp"

namespace zelt::fuzz {

namespace fs = std::filesystem;

fs::path write_resealed(const testing::ScratchDir& folder, std::string_view name,
                        const std::uint8_t* data, std::size_t size) {
  // A copy, since libFuzzer's input buffer must not be modified.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // Shorter inputs are refused before the seal is looked at.
  if (bytes.size() >= 44) bytes = testing::resealed(std::move(bytes));
  return folder.write(name, bytes);
}

void finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::abort();
}

}  // namespace zelt::fuzz
