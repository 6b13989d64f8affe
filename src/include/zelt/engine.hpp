// The archive engine: pack, test, list and extract ZELT archives. The text
// helpers that both front ends use are in zelt/text.hpp.
//
// Every operation runs synchronously and returns either its result or exactly
// one EngineError; nothing is thrown across this boundary. An operation may
// give work to threads of its own, all ended before it returns; the observer
// is called on the calling thread only. The engine keeps no state between
// operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt {

// A path as the operating system spells it (bytes on Linux, UTF-16 on Windows).
using OsPath = std::filesystem::path;

// An error: one message, optionally with the text of the failure beneath it.
// Callers tell errors apart only by their text.
class EngineError {
 public:
  // A fixed text, or a fixed text ending in ": " with a name joined to it.
  static EngineError message(std::string text);
  static EngineError named(std::string_view text, std::string_view name);
  // A failure while handling one named item: the context, caused by `cause`.
  static EngineError with_cause(std::string context, std::string cause);

  const std::string& text() const { return message_; }
  const std::optional<std::string>& cause() const { return cause_; }

  // "message" or "message: cause" (the window's form).
  std::string short_rendering() const;
  // "message" or "message\n\nCaused by:\n    cause" (the command line's form),
  // every line of the cause indented so.
  std::string long_rendering() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;

 private:
  EngineError(std::string message, std::optional<std::string> cause)
      : message_(std::move(message)), cause_(std::move(cause)) {}
  std::string message_;
  std::optional<std::string> cause_;
};

template <typename T>
using Result = std::expected<T, EngineError>;
using Status = Result<void>;

inline std::unexpected<EngineError> fail(EngineError error) {
  return std::unexpected<EngineError>(std::move(error));
}

// The bytes behind a progress event: `done` of `total` bytes of the stage
// under way. Pack counts the files' content, then the archive while sealing
// it; test and extract count the archive, once while checking its seal and
// once more while decoding it.
struct StageBytes {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const StageBytes&, const StageBytes&) = default;
};

// Receives progress; answering with an error stops the running operation,
// which then cleans up and returns exactly that error.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // `label` is lent for the duration of the call only.
  virtual Status progress(float fraction, std::string_view label) = 0;
  // The same event where the engine knows the stage's bytes (not while it
  // counts the inputs). Observers that show amounts override it; the others
  // receive it through progress().
  virtual Status progress_in_bytes(float fraction, std::string_view label, StageBytes) {
    return progress(fraction, label);
  }
};

// Pack reports the share of its body compressed as fractions up to this
// one; the seal after it hashes only the archive, a small part of the time.
inline constexpr float PACK_COMPRESSED_UP_TO = 0.95f;

// The error a front end's observer stops an operation with once its user
// cancels it.
inline constexpr std::string_view CANCELLED_TEXT = "Операция отменена";

// Discards progress and never stops anything.
class SilentObserver final : public ProgressObserver {
 public:
  Status progress(float, std::string_view) override { return {}; }
};

// The only values pack accepts are Fast, Balance and Maximum.
enum class CompressionLevel : int { Fast = 1, Balance = 6, Maximum = 9 };

struct Report {
  OsPath path;                     // archive written or read, or result folder
  std::vector<std::string> names;  // first 5000 file names read (empty for pack)
  std::uint64_t content_bytes = 0;
  std::uint64_t archive_bytes = 0;
  std::uint32_t file_count = 0;
};

// Writes a new version-3 archive at `output` from the files and folders in
// `inputs`. Never replaces an existing item; on failure nothing is left behind.
// Items it refuses (links, names that cannot be unpacked everywhere, ...)
// are all found before it fails: the error is the first refusal, with the
// cause "Ещё проблем: N" and, one a line, up to 20 of the others when there
// were more.
Result<Report> pack(const std::vector<OsPath>& inputs, const OsPath& output, CompressionLevel level,
                    ProgressObserver& observer);

// Verifies every byte of an archive without writing anything.
Result<Report> test(const OsPath& archive, ProgressObserver& observer);

// Unpacks an archive into a fresh folder STEM_ZELT (or "STEM_ZELT (n)") inside
// the existing folder `target`. On failure the target is left as it was.
Result<Report> extract(const OsPath& archive, const OsPath& target, ProgressObserver& observer);

// The same for the entries named in `selection` alone, as list() gives their
// names (a trailing "/" asks for a folder): a selected folder brings
// everything below it, and the folders above each selected entry are made
// so that the tree keeps its shape. The other entries are decoded and
// checked but not written, up to the last entry that can be wanted; the
// rest of the archive is then only read for its seal. A name that matches
// no entry fails with "Нет в архиве: NAME". The report counts the files
// written. An empty selection unpacks everything.
Result<Report> extract(const OsPath& archive, const OsPath& target,
                       const std::vector<std::string>& selection, ProgressObserver& observer);

// One entry of an archive. Its name lies in the listing's text of names.
struct ListedEntry {
  std::uint32_t name_offset = 0;
  std::uint32_t name_length = 0;
  bool folder = false;
  std::uint64_t size = 0;         // 0 for a folder
  std::uint64_t modified_ns = 0;  // last-write time, nanoseconds since 1970 UTC
};

// Every entry of an archive in archive order. The names lie end to end in
// one text, so that half a million entries cost little more than their names.
struct Listing {
  std::string names;
  std::vector<ListedEntry> entries;
  Report report;  // as test() gives it

  std::string_view name(const ListedEntry& entry) const {
    return std::string_view(names).substr(entry.name_offset, entry.name_length);
  }
};

// Verifies an archive as test() does and lists its entries; a damaged
// archive lists nothing. Writes nothing.
Result<Listing> list(const OsPath& archive, ProgressObserver& observer);

// For a process about to end at once, on a second interrupt: removes the
// temporary file of a pack under way where it has a name (where the file
// system allows, it has none, and ending the process leaves nothing). Only
// calls that a signal handler may make, so it may be called from one. An
// extraction's temporary folder is left: removing a tree takes more.
void remove_temporary_file_now() noexcept;

}  // namespace zelt
