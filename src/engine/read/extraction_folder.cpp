#include "engine/read/extraction_folder.hpp"

#include "engine/forward.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

// How many names found free may be taken by others before the rename gives up.
constexpr int LOST_RACES_TOLERATED = 100;

std::string_view leaf_of(std::string_view name) { return name.substr(name.rfind('/') + 1); }

// The first of "STEM_ZELT", "STEM_ZELT (1)", "STEM_ZELT (2)" ... that nothing
// beside the temporary folder has taken. Asking about a name longer than the
// file system can hold (255 bytes on Linux, 255 UTF-16 units on Windows) fails.
Result<std::string> first_free_name(const platform::TempDir& temporary, std::string_view stem) {
  std::string candidate = std::string(stem) + "_ZELT";
  for (std::uint64_t n = 1;; ++n) {
    ZELT_ASSIGN_OR_RETURN(auto taken, temporary.sibling_exists(candidate));
    if (!taken) return candidate;
    candidate = std::string(stem) + "_ZELT (" + std::to_string(n) + ")";
  }
}

}  // namespace

std::optional<std::string> archive_stem(const OsPath& archive) {
  auto file_name = platform::final_component(archive);
  if (!file_name) return std::nullopt;
  std::string_view stem = *file_name;
  // A leading dot starts a hidden name, not an extension.
  if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot != 0) {
    stem = stem.substr(0, dot);
  }
  return platform::display(platform::path_from_utf8(stem));
}

Result<Extraction> Extraction::begin(const OsPath& target, const OsPath& archive,
                                     const ZoneStreams& zone_streams) {
  auto stem = archive_stem(archive);
  if (!stem) return fail(EngineError::message(texts::NO_NAME));
  ZELT_ASSIGN_OR_RETURN(auto archive_zone, zone_streams.read(archive));
  std::optional<std::string> zone_mark =
      archive_zone ? zone_mark_to_copy(*archive_zone) : std::nullopt;
  ZELT_ASSIGN_OR_RETURN(auto folder, platform::Dir::open_to_add(target));
  ZELT_ASSIGN_OR_RETURN(auto temporary, platform::TempDir::create_in(std::move(folder), target));
  // A result name that cannot exist fails now rather than after decoding
  // everything; finish() asks again, as names may be taken meanwhile.
  ZELT_TRY(first_free_name(temporary, *stem));
  return Extraction(target, std::move(*stem), std::move(temporary), std::move(zone_mark),
                    zone_streams);
}

Result<const platform::Dir*> Extraction::open_parent(std::string_view name) {
  const auto slash = name.rfind('/');
  return open_path_.open(temporary_.dir(),
                         slash == std::string_view::npos ? "" : name.substr(0, slash));
}

Status Extraction::add_folder(std::string_view name) {
  ZELT_ASSIGN_OR_RETURN(auto parent, open_parent(name));
  return parent->make_dir(std::string(leaf_of(name)));
}

Status Extraction::create_file(std::string_view name) {
  ZELT_ASSIGN_OR_RETURN(auto parent, open_parent(name));
  ZELT_ASSIGN_OR_RETURN(auto created, parent->create_file(std::string(leaf_of(name))));
  file_.emplace(std::move(created));
  if (zone_mark_) return zone_streams_.write(*file_, *zone_mark_);
  return {};
}

Status Extraction::write(std::span<const std::uint8_t> bytes) { return file_->write_all(bytes); }

Status Extraction::close_file(std::uint64_t nanoseconds_since_1970) {
  auto timed = file_->set_modified(nanoseconds_since_1970);
  auto closed = file_->close();
  file_.reset();
  ZELT_TRY(timed);
  return closed;
}

void Extraction::close_handles() {
  file_.reset();
  open_path_.clear();
}

Result<OsPath> Extraction::finish() {
  // Windows renames no folder while anything inside it is open.
  open_path_.clear();
  int lost_races = 0;
  for (;;) {
    ZELT_ASSIGN_OR_RETURN(auto candidate, first_free_name(temporary_, stem_));
    auto renamed = temporary_.persist(candidate);
    if (renamed) return target_ / platform::path_from_utf8(candidate);
    // Another extraction into the same folder may have taken the name since
    // it was found free: then the next free name is tried.
    auto taken_meanwhile = temporary_.sibling_exists(candidate);
    if (!taken_meanwhile || !*taken_meanwhile || ++lost_races == LOST_RACES_TOLERATED) {
      return fail(renamed.error());
    }
  }
}

}  // namespace zelt
