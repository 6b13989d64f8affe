// The whole reading pass into a target folder: a write may land only in the
// result folder, which then holds every file and byte the report counts, and
// a failure or a cancel must leave the target as empty as it was.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "zelt/engine.hpp"
#include "harness.hpp"

namespace fs = std::filesystem;
using zelt::fuzz::finding;

namespace {

// Cancels at progress call `stop` (counted from 1; 0 never), as the window does.
class CancelAt final : public zelt::ProgressObserver {
 public:
  explicit CancelAt(unsigned stop) : stop_(stop) {}
  zelt::Status progress(float, std::string_view) override {
    if (++calls_ == stop_) return zelt::fail(cancelled());
    return {};
  }
  bool has_cancelled() const { return stop_ != 0 && calls_ >= stop_; }
  static zelt::EngineError cancelled() {
    return zelt::EngineError::message(std::string(zelt::CANCELLED_TEXT));
  }

 private:
  unsigned stop_;
  unsigned calls_ = 0;
};

void check_unpacked(const zelt::Report& report, const fs::path& expected) {
  if (report.path != expected) finding("unpacked into " + report.path.string());
  std::uint32_t files = 0;
  std::uint64_t bytes = 0;
  for (const auto& item : fs::recursive_directory_iterator(report.path)) {
    if (item.is_symlink() || !(item.is_directory() || item.is_regular_file()))
      finding("an odd item");
    if (!item.is_regular_file()) continue;
    ++files;
    bytes += item.file_size();
  }
  if (files != report.file_count || bytes != report.content_bytes) finding("files or bytes lost");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelt::testing::ScratchDir folder;
  static const fs::path target = folder.path() / "T";
  fs::create_directories(target);
  const auto archive = zelt::fuzz::write_resealed(folder, "a.zelt", data, size);
  // The seal replaces the input's last 32 bytes, so the first of them is free
  // to choose the call to cancel at without changing the archive.
  CancelAt observer(size >= 44 ? data[size - 32] : 0);
  auto report = zelt::extract(archive, target, observer);
  if (observer.has_cancelled() && (report || report.error() != CancelAt::cancelled())) {
    finding("a cancel that did not end the extraction with its error");
  }
  if (report) {
    check_unpacked(*report, target / "a_ZELT");
    fs::remove_all(report->path);
  }
  if (!fs::is_empty(target)) finding("something was left in the target");
  if (zelt::testing::listing(folder.path()) != std::vector<std::string>{"T", "a.zelt"})
    finding("something was written outside the target");
  return 0;
}
