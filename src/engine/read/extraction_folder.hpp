// Writing the entries of a reading pass to disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zelt/engine.hpp"
#include "engine/folder_chain.hpp"
#include "engine/platform/platform.hpp"
#include "engine/read/zone_mark.hpp"

namespace zelt {

// The archive's file name without its last extension ("a.b.zelt" gives
// "a.b"; ".zelt" and "backup" are kept whole), as text; none when the path
// has no file name.
std::optional<std::string> archive_stem(const OsPath& archive);

// One extraction: a temporary folder inside the target that receives the
// entries one by one and is renamed to "STEM_ZELT" or "STEM_ZELT (n)" by
// finish(). Until then, destroying the object removes the folder with
// everything in it. Every item is created through the handle of its parent
// folder, never through a full path.
class Extraction {
 public:
  // Creates the temporary folder inside `target`, which must exist, for the
  // entries of `archive`. Fails at once when the result folder could not be
  // named: no stem ("Нет имени"), or no room for the first free name, and
  // when the archive's Mark of the Web cannot be read. Every file created
  // then gets the mark an archive from the Internet has (zone_mark.hpp).
  static Result<Extraction> begin(const OsPath& target, const OsPath& archive,
                                  const ZoneStreams& zone_streams = system_zone_streams());

  // Entry names have passed check_entry_name, and their parents are folders
  // added earlier.
  Status add_folder(std::string_view name);
  // Creates the file, with the archive's mark; fails if anything of that
  // name exists, or the mark cannot be written. One at a time.
  Status create_file(std::string_view name);
  Status write(std::span<const std::uint8_t> bytes);
  // Sets the open file's last-write time and closes it.
  Status close_file(std::uint64_t nanoseconds_since_1970);

  // Closes the open file and folders after a failure, so that what follows
  // it does not run short of descriptors.
  void close_handles();

  // Renames the folder to the first free name after the archive's stem and
  // returns the result folder.
  Result<OsPath> finish();

 private:
  Extraction(OsPath target, std::string stem, platform::TempDir temporary,
             std::optional<std::string> zone_mark, ZoneStreams zone_streams)
      : target_(std::move(target)),
        stem_(std::move(stem)),
        temporary_(std::move(temporary)),
        zone_mark_(std::move(zone_mark)),
        zone_streams_(std::move(zone_streams)) {}
  Result<const platform::Dir*> open_parent(std::string_view name);

  OsPath target_;
  std::string stem_;  // the archive's
  platform::TempDir temporary_;
  std::optional<std::string> zone_mark_;  // what every file's Zone.Identifier gets
  ZoneStreams zone_streams_;
  // The folders from the temporary folder down to the last parent used.
  FolderChain open_path_;
  std::optional<platform::File> file_;
};

}  // namespace zelt
