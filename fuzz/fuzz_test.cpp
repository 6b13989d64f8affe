// The whole reading pass without a target: nothing may be written.
#include <cstdint>

#include "zelt/engine.hpp"
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so all inputs of one process share the folder, and anything a run leaves there shows
  // in later listings.
  static const zelt::testing::ScratchDir folder;
  const auto archive = zelt::fuzz::write_resealed(folder, "a.zelt", data, size);
  zelt::SilentObserver observer;
  auto report = zelt::test(archive, observer);
  if (zelt::testing::listing(folder.path()) != std::vector<std::string>{"a.zelt"})
    zelt::fuzz::finding("test wrote beside the archive");
  // Resealing swaps 32 bytes for 32, so the archive is exactly as long as the input.
  if (report && (report->archive_bytes != size || report->names.size() > report->file_count)) {
    zelt::fuzz::finding("a report that does not match the archive");
  }
  return 0;
}
