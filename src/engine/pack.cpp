#include "engine/pack.hpp"

#include <algorithm>
#include <bit>

#include "engine/codecs/codecs.hpp"
#include "engine/errors.hpp"
#include "engine/file_digest.hpp"
#include "engine/folder_chain.hpp"
#include "engine/forward.hpp"
#include "engine/platform/platform.hpp"
#include "engine/texts.hpp"
#include "engine/text/unicode.hpp"
#include "engine/walk.hpp"
#include "engine/watched_observer.hpp"

namespace zelt {
namespace {

constexpr std::uint32_t MIN_DICTIONARY = 1u << 20;

bool is_known_level(CompressionLevel level) {
  return level == CompressionLevel::Fast || level == CompressionLevel::Balance ||
         level == CompressionLevel::Maximum;
}

std::uint32_t dictionary_cap(CompressionLevel level) {
  switch (level) {
    case CompressionLevel::Fast: return 1u << 20;
    case CompressionLevel::Balance: return 8u << 20;
    case CompressionLevel::Maximum: break;
  }
  return MAX_DICTIONARY;
}

Status check_target(const platform::Dir& folder, const std::string& name) {
  ZELT_ASSIGN_OR_RETURN(auto taken, folder.exists(name));
  if (taken) return fail(EngineError::message(texts::ARCHIVE_EXISTS));
  return {};
}

// Each input is collected under its own final component; two inputs whose
// names differ only in case would collide in the archive.
// Refused items fail the packing once every input has been walked; a
// failure that stops the walk before then follows the refusals so far, and
// a stop by the observer stands alone, as the observer's error.
Result<std::vector<ArchiveEntry>> collect_inputs(const std::vector<OsPath>& inputs,
                                                 ProgressObserver& observer) {
  Collection collection;
  DistinctNames top_level_names;
  WatchedObserver watched(observer);
  for (std::uint32_t input = 0; input < inputs.size(); ++input) {
    std::optional<std::string> name = platform::final_component(inputs[input]);
    if (!name || !is_utf8(*name)) return fail(EngineError::message(texts::NOT_ON_A_DRIVE));
    if (!top_level_names.insert(*name)) {
      collection.refusals.add(EngineError::named(texts::REPEATED_NAME, *name));
      continue;
    }
    auto collected = collect_input(inputs[input], input, std::move(*name), collection, watched);
    if (!collected) {
      if (watched.stopped() || !collection.refusals.any()) return fail(collected.error());
      return fail(collection.refusals.error(collected.error()));
    }
  }
  if (collection.refusals.any()) return fail(collection.refusals.error());
  return std::move(collection.entries);
}

// Folders rank by their depth, every file after every folder, so that files
// are not grouped by folder.
constexpr std::uint32_t FILE_RANK = ~0u;

// One entry's place in the order, computed once. Its lower-case extension
// lies in a text shared by all keys, which keeps a key at 16 bytes.
struct SortKey {
  std::uint32_t rank = 0;
  std::uint32_t extension_at = 0;
  std::uint32_t extension_size = 0;
  std::uint32_t index = 0;  // collection order
};

struct SortKeys {
  std::string extensions;
  std::vector<SortKey> keys;
  std::string_view extension(const SortKey& key) const {
    return std::string_view(extensions).substr(key.extension_at, key.extension_size);
  }
};

// The text after the last "." of the final component, empty when there is
// none or it opens the component (".profile").
std::string_view extension_of(std::string_view name) {
  const std::string_view component = name.substr(name.rfind('/') + 1);
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return component.substr(dot + 1);
}

SortKeys sort_keys(const std::vector<ArchiveEntry>& entries) {
  SortKeys sort;
  sort.keys.reserve(entries.size());
  for (std::uint32_t index = 0; index < entries.size(); ++index) {
    const ArchiveEntry& entry = entries[index];
    const std::uint32_t rank = is_folder(entry)
                                   ? static_cast<std::uint32_t>(std::ranges::count(entry.name, '/'))
                                   : FILE_RANK;
    const auto at = static_cast<std::uint32_t>(sort.extensions.size());
    sort.extensions += to_lower(extension_of(entry.name));
    sort.keys.push_back({rank, at, static_cast<std::uint32_t>(sort.extensions.size() - at), index});
  }
  return sort;
}

// Puts into each position i the entry at from[i], one cycle of moves at a
// time, so that a large list is never held twice.
void reorder(std::vector<ArchiveEntry>& entries, std::vector<std::uint32_t> from) {
  for (std::uint32_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    ArchiveEntry held = std::move(entries[start]);
    std::uint32_t at = start;
    while (from[at] != start) {
      const std::uint32_t next = from[at];
      entries[at] = std::move(entries[next]);
      from[at] = at;
      at = next;
    }
    entries[at] = std::move(held);
    from[at] = at;
  }
}

// Compressed bytes go straight to the temporary file; the encoder buffers them.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(platform::File& file) : file_(file) {}
  Status write(std::span<const std::uint8_t> bytes) override { return file_.write_all(bytes); }

 private:
  platform::File& file_;
};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The next portion to read: the whole buffer, or what remains when less.
std::span<std::uint8_t> next_portion(std::vector<std::uint8_t>& buffer, std::uint64_t remaining) {
  return {buffer.data(),
          static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()))};
}

// Writes the archive into the temporary file: header, payload and seal.
class ArchiveWriter {
 public:
  ArchiveWriter(platform::File& file, const std::vector<OsPath>& inputs, ProgressObserver& observer)
      : file_(file), inputs_(inputs), observer_(observer) {}

  Status write_header(std::uint32_t dictionary) {
    std::string header(MAGIC_V3.begin(), MAGIC_V3.end());
    put_u32(header, dictionary);
    return file_.write_all(bytes_of(header));
  }

  Status write_payload(const std::vector<ArchiveEntry>& entries, const Lzma2Settings& settings,
                       std::uint64_t body_bytes, const EncoderTuning& tuning) {
    FileSink sink(file_);
    // While the encoder works, between the writes, it reports the share it
    // has encoded, so that a refusal still stops packing promptly.
    body_bytes_ = body_bytes;
    ZELT_ASSIGN_OR_RETURN(
        auto encoder, ParallelLzma2Encoder::create(
                          settings, body_bytes, sink, [this] { return while_encoding(); }, tuning));
    encoder_ = &encoder;
    std::string count;
    put_u32(count, static_cast<std::uint32_t>(entries.size()));
    ZELT_TRY(encoder.write(bytes_of(count)));
    std::vector<std::uint8_t> buffer(CHUNK_BYTES);
    for (const ArchiveEntry& entry : entries) {
      ZELT_TRY(write_entry(encoder, entry, buffer));
    }
    // The last segment is being finished once the others are written.
    if (encoder.finishing()) {
      ZELT_TRY(progress(texts::FINISHING_LABEL));
    }
    const Status finished = encoder.finish();
    encoder_ = nullptr;
    return finished;
  }

  // Hashes the file as it lies on disk, appends the digest and makes it
  // durable. Returns the length before the digest.
  Result<std::uint64_t> seal() {
    ZELT_ASSIGN_OR_RETURN(auto length, file_.position());
    ZELT_ASSIGN_OR_RETURN(auto digest, digest_from_start(length));
    ZELT_TRY(file_.write_all(digest));
    ZELT_TRY(file_.sync());
    return length;
  }

 private:
  Status write_entry(ParallelLzma2Encoder& encoder, const ArchiveEntry& entry,
                     std::vector<std::uint8_t>& buffer) {
    header_.clear();
    put_u32(header_, static_cast<std::uint32_t>(entry.name.size()));
    header_ += entry.name;
    put_u64(header_, entry.size);
    put_u64(header_, v3_time(entry.modified));
    ZELT_TRY(encoder.write(bytes_of(header_)));
    // Content is reported before each portion; an entry without any still
    // gives the observer its chance to stop the pack.
    if (is_folder(entry) || entry.size == 0) ZELT_TRY(progress(entry.name));
    return is_folder(entry) ? Status{} : write_content(encoder, entry, buffer);
  }

  Status write_content(ParallelLzma2Encoder& encoder, const ArchiveEntry& entry,
                       std::vector<std::uint8_t>& buffer) {
    auto file = open_source(entry);
    if (!file) return fail(EngineError::with_cause(entry.name, file.error().text()));
    ZELT_TRY(check_still_regular(*file, entry));
    for (std::uint64_t remaining = entry.size; remaining != 0;) {
      ZELT_TRY(progress(entry.name));
      const std::span portion = next_portion(buffer, remaining);
      ZELT_TRY(file->read_exact(portion));
      ZELT_TRY(encoder.write(portion));
      remaining -= portion.size();
    }
    return check_unchanged(*file, entry);
  }

  // Opens the entry's file through the folders kept open since the entry
  // before it, as long as both came from the same input.
  Result<platform::File> open_source(const ArchiveEntry& entry) {
    const std::size_t top_end = entry.name.find('/');
    if (top_end == std::string::npos) return platform::open_file_below(inputs_[entry.input], {});
    if (!input_root_ || root_input_ != entry.input) {
      input_root_.reset();
      ZELT_ASSIGN_OR_RETURN(auto root, platform::Dir::open_no_follow(inputs_[entry.input]));
      input_root_.emplace(std::move(root));
      root_input_ = entry.input;
      folders_ = {};
    }
    const std::string_view below = std::string_view(entry.name).substr(top_end + 1);
    const std::size_t leaf_at = below.rfind('/') + 1;
    ZELT_ASSIGN_OR_RETURN(
        auto folder, folders_.open(*input_root_, below.substr(0, leaf_at == 0 ? 0 : leaf_at - 1)));
    return folder->open_file(std::string(below.substr(leaf_at)));
  }

  // A call while compressing: the share of the body the encoder has
  // finished, never less than the last, with the bytes encoded of the body.
  Status progress(std::string_view label) {
    const std::uint64_t encoded = encoder_->encoded_bytes();
    last_fraction_ = std::max(last_fraction_, compressed_fraction(encoded));
    last_label_ = label;
    last_bytes_ = StageBytes{encoded, body_bytes_};
    return observer_.progress_in_bytes(last_fraction_, label, *last_bytes_);
  }

  // Under the entry last read until the encoder finishes its last segment.
  Status while_encoding() {
    return progress(encoder_->finishing() ? std::string_view(texts::FINISHING_LABEL) : last_label_);
  }

  // In single precision, in this order, as the window shows it.
  float compressed_fraction(std::uint64_t encoded) const {
    return static_cast<float>(encoded) * 0.95f /
           static_cast<float>(std::max<std::uint64_t>(body_bytes_, 1));
  }

  // The item may have been replaced since it was collected; reading anything
  // but a regular file could block or never end.
  static Status check_still_regular(platform::File& file, const ArchiveEntry& entry) {
    ZELT_ASSIGN_OR_RETURN(auto info, file.info());
    if (info.kind != platform::ItemKind::File)
      return fail(EngineError::named(texts::FILE_CHANGED, entry.name));
    return {};
  }

  // A shorter file has already failed its exact reads; a longer one has a
  // byte left, and a rewritten one a new last-write time.
  static Status check_unchanged(platform::File& file, const ArchiveEntry& entry) {
    std::uint8_t extra = 0;
    ZELT_ASSIGN_OR_RETURN(auto more, file.read_some({&extra, 1}));
    ZELT_ASSIGN_OR_RETURN(auto info, file.info());
    if (more != 0 || info.modified != entry.modified) {
      return fail(EngineError::named(texts::FILE_CHANGED, entry.name));
    }
    return {};
  }

  Result<Digest> digest_from_start(std::uint64_t length) {
    ZELT_TRY(file_.seek(0));
    return digest_file(file_, length, {texts::DIGEST_LABEL, 0.96f, 0.04f}, observer_);
  }

  platform::File& file_;
  const std::vector<OsPath>& inputs_;
  ProgressObserver& observer_;
  std::uint64_t body_bytes_ = 0;
  ParallelLzma2Encoder* encoder_ = nullptr;  // while the payload is written
  // The last call; before the first, the last that collecting made (which
  // knows no bytes). The label lies in an entry or a constant, which outlive
  // the writer.
  float last_fraction_ = 0.0f;
  std::string_view last_label_ = texts::COUNTING_LABEL;
  std::optional<StageBytes> last_bytes_;
  std::string header_;                       // reused for every entry header
  std::optional<platform::Dir> input_root_;  // the folder of input root_input_
  std::uint32_t root_input_ = 0;
  FolderChain folders_;  // below input_root_
};

// The body's length: the count, each entry's header and the contents.
std::uint64_t body_bytes(const std::vector<ArchiveEntry>& entries, const PackTotals& totals) {
  std::uint64_t bytes = 4 + totals.file_bytes;
  for (const ArchiveEntry& entry : entries) bytes += 4 + entry.name.size() + 8 + 8;
  return bytes;
}

Result<std::uint64_t> write_archive(platform::File& file, const std::vector<OsPath>& inputs,
                                    const std::vector<ArchiveEntry>& entries,
                                    const PackTotals& totals, CompressionLevel level,
                                    ProgressObserver& observer, const EncoderTuning& tuning) {
  const Lzma2Settings settings{dictionary_size(totals.file_bytes, level), static_cast<int>(level)};
  ArchiveWriter writer(file, inputs, observer);
  ZELT_TRY(writer.write_header(settings.dictionary_size));
  ZELT_TRY(writer.write_payload(entries, settings, body_bytes(entries, totals), tuning));
  return writer.seal();
}

}  // namespace

Result<PackTotals> count_totals(const std::vector<ArchiveEntry>& entries) {
  std::uint64_t name_bytes = 0;
  for (const ArchiveEntry& entry : entries) name_bytes += entry.name.size();
  if (name_bytes > MAX_TOTAL_NAME_BYTES) return fail(EngineError::message(texts::NAME_LIMIT));
  PackTotals totals;
  for (const ArchiveEntry& entry : entries) {
    if (is_folder(entry)) continue;
    if (entry.size > MAX_TOTAL_CONTENT_BYTES - totals.file_bytes)
      return fail(EngineError::message(texts::CONTENT_LIMIT));
    totals.file_bytes += entry.size;
    ++totals.file_count;
  }
  return totals;
}

void sort_entries(std::vector<ArchiveEntry>& entries) {
  if (entries.size() < 2) return;
  SortKeys sort = sort_keys(entries);
  std::ranges::sort(sort.keys, [&](const SortKey& a, const SortKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (const auto order = sort.extension(a) <=> sort.extension(b); order != 0) return order < 0;
    if (const auto order = entries[a.index].name <=> entries[b.index].name; order != 0)
      return order < 0;
    return a.index < b.index;
  });
  std::vector<std::uint32_t> from;
  from.reserve(entries.size());
  for (const SortKey& key : sort.keys) from.push_back(key.index);
  sort = {};
  reorder(entries, std::move(from));
}

std::uint32_t dictionary_size(std::uint64_t file_bytes, CompressionLevel level) {
  const std::uint64_t covered =
      std::clamp<std::uint64_t>(file_bytes, MIN_DICTIONARY, MAX_DICTIONARY);
  return std::min(static_cast<std::uint32_t>(std::bit_ceil(covered)), dictionary_cap(level));
}

Result<Report> pack(const std::vector<OsPath>& inputs, const OsPath& output, CompressionLevel level,
                    ProgressObserver& observer) {
  return pack(inputs, output, level, observer, EncoderTuning{});
}

namespace {

Result<Report> pack_inputs(const std::vector<OsPath>& inputs, const OsPath& output,
                           CompressionLevel level, ProgressObserver& observer,
                           const EncoderTuning& tuning) {
  if (inputs.empty() || !is_known_level(level)) return fail(EngineError::message(texts::NO_FILES));
  std::optional<std::string> name = platform::final_component(output.filename());
  if (!name) return fail(EngineError::message(texts::NO_NAME));
  // Every later step reaches the output folder through this handle, so the
  // archive is written, moved into place or deleted in the folder the pack
  // started in, wherever it is moved meanwhile.
  ZELT_ASSIGN_OR_RETURN(auto folder, platform::Dir::open_to_add(output.parent_path()));
  ZELT_TRY(check_target(folder, *name));
  ZELT_ASSIGN_OR_RETURN(auto entries, collect_inputs(inputs, observer));
  ZELT_ASSIGN_OR_RETURN(auto totals, count_totals(entries));
  sort_entries(entries);

  ZELT_ASSIGN_OR_RETURN(auto temporary,
                        platform::TempFile::create_in(std::move(folder), output.parent_path()));
  ZELT_ASSIGN_OR_RETURN(auto length, write_archive(temporary.file(), inputs, entries, totals, level,
                                                   observer, tuning));
  ZELT_TRY(temporary.persist(*name));
  return Report{output, {}, totals.file_bytes, length + SEAL_BYTES, totals.file_count};
}

}  // namespace

Result<Report> pack(const std::vector<OsPath>& inputs, const OsPath& output, CompressionLevel level,
                    ProgressObserver& observer, const EncoderTuning& tuning) {
  return without_exceptions(texts::PACK_OPERATION,
                            [&] { return pack_inputs(inputs, output, level, observer, tuning); });
}

}  // namespace zelt
