// The whole reading pass without a target: nothing may be written.
#include <cstdint>

#include "engine.hpp"
#include "fuzz_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelt::fuzz::FuzzFolder folder;
  const auto archive = folder.write_resealed("a.zelt", data, size);
  zelt::SilentObserver observer;
  auto report = zelt::test(archive, observer);
  if (folder.listing() != "a.zelt\n") zelt::fuzz::finding("test wrote beside the archive");
  if (report && (report->archive_bytes != size || report->names.size() > report->file_count)) {
    zelt::fuzz::finding("a report that does not match the archive");
  }
  return 0;
}
