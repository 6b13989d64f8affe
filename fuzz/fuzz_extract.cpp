// The whole reading pass into a target folder: a write may land only in the
// result folder, and a failure must leave the target as empty as it was.
#include <cstdint>
#include <filesystem>

#include "engine.hpp"
#include "fuzz_folder.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelt::fuzz::FuzzFolder folder;
  static const fs::path target = folder.path() / "T";
  fs::create_directories(target);
  const auto archive = folder.write_resealed("a.zelt", data, size);
  zelt::SilentObserver observer;
  auto report = zelt::extract(archive, target, observer);
  if (report) {
    if (report->path != target / "a_ZELT")
      zelt::fuzz::finding("unpacked into " + report->path.string());
    fs::remove_all(report->path);
  }
  if (!fs::is_empty(target)) zelt::fuzz::finding("something was left in the target");
  if (folder.listing() != "T\na.zelt\n")
    zelt::fuzz::finding("something was written outside the target");
  return 0;
}
