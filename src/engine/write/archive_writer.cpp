#include "engine/write/archive_writer.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <string_view>

#include "engine/errors.hpp"
#include "engine/folder_chain.hpp"
#include "engine/forward.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

constexpr std::uint32_t MIN_DICTIONARY = 1u << 20;

std::uint32_t dictionary_cap(CompressionLevel level) {
  switch (level) {
    case CompressionLevel::Fast: return 1u << 20;
    case CompressionLevel::Balance: return 8u << 20;
    case CompressionLevel::Maximum: break;
  }
  return MAX_DICTIONARY;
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

  Status write_payload(const OrderedEntries& entries, const Lzma2Settings& settings,
                       std::uint64_t body_bytes, const EncoderTuning& tuning) {
    FileSink sink(file_);
    // While the encoder works, between the writes, it reports the share it
    // has encoded, so that a refusal still stops packing promptly. The
    // entries are held until the last is read, within the same budget.
    body_bytes_ = body_bytes;
    ZELT_ASSIGN_OR_RETURN(auto encoder,
                          ParallelLzma2Encoder::create(
                              settings, body_bytes, sink, [this] { return while_encoding(); },
                              tuning, entries.memory_bytes()));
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
    ZELT_ASSIGN_OR_RETURN(auto length, append_seal(file_, 0.96f, 0.04f, observer_));
    ZELT_TRY(file_.sync());
    return length;
  }

 private:
  Status write_entry(ParallelLzma2Encoder& encoder, const ArchiveEntry& entry,
                     std::vector<std::uint8_t>& buffer) {
    header_.clear();
    put_entry_header(header_, entry.name, entry.size, v3_time(entry.modified));
    ZELT_TRY(encoder.write(bytes_of(header_)));
    // Content is reported before each portion; an entry without any still
    // gives the observer its chance to stop the pack.
    if (is_folder(entry) || entry.size == 0) ZELT_TRY(progress(entry.name));
    if (is_folder(entry)) return {};
    if (entry.size == 0) {
      ZELT_ASSIGN_OR_RETURN(const bool checked, check_empty_by_name(entry));
      if (checked) return {};
    }
    return write_content(encoder, entry, buffer);
  }

  // Nothing is read from an empty file, so where its folder's file system
  // keeps lengths it is enough that the name is still the empty regular file
  // collected: one system call instead of four, which is most of the time
  // packing many empty files takes. False where the file must be opened and
  // read instead: a top-level input, or a file system that may report no
  // length for a file with content.
  Result<bool> check_empty_by_name(const ArchiveEntry& entry) {
    auto found = source_folder(entry);
    if (!found) return fail(EngineError::with_cause(std::string(entry.name), found.error().text()));
    const SourcePlace& place = *found;
    if (!place.folder) return false;
    if (!lengths_known_ || lengths_known_->input != entry.input ||
        lengths_known_->folder != place.path) {
      auto kept = place.folder->sizes_are_lengths();
      if (!kept) return fail(EngineError::with_cause(std::string(entry.name), kept.error().text()));
      lengths_known_ = FolderLengths{entry.input, std::string(place.path), *kept};
    }
    if (!lengths_known_->kept) return false;
    auto info = place.folder->stat(std::string(place.leaf));
    if (!info) return fail(EngineError::with_cause(std::string(entry.name), info.error().text()));
    ZELT_TRY(check_as_collected(*info, entry));
    return true;
  }

  Status write_content(ParallelLzma2Encoder& encoder, const ArchiveEntry& entry,
                       std::vector<std::uint8_t>& buffer) {
    auto file = open_source(entry);
    if (!file) return fail(EngineError::with_cause(std::string(entry.name), file.error().text()));
    ZELT_TRY(check_as_collected(*file, entry));
    for (std::uint64_t remaining = entry.size; remaining != 0;) {
      ZELT_TRY(progress(entry.name));
      const std::span portion = next_portion(buffer, remaining);
      ZELT_TRY(file->read_exact(portion));
      ZELT_TRY(encoder.write(portion));
      remaining -= portion.size();
    }
    return check_unchanged(*file, entry);
  }

  // Where the entry's file lies: its folder, reached through the folders
  // kept open since the entry before it as long as both came from the same
  // input, the folder's path below the input and the file's name in it.
  // No folder for a top-level file, which is its input itself.
  struct SourcePlace {
    const platform::Dir* folder = nullptr;
    std::string_view path;  // within the entry's name
    std::string_view leaf;
  };

  Result<SourcePlace> source_folder(const ArchiveEntry& entry) {
    const std::size_t top_end = entry.name.find('/');
    if (top_end == std::string_view::npos) return SourcePlace{};
    if (!input_root_ || root_input_ != entry.input) {
      input_root_.reset();
      ZELT_ASSIGN_OR_RETURN(auto root, platform::Dir::open_no_follow(inputs_[entry.input]));
      input_root_.emplace(std::move(root));
      root_input_ = entry.input;
      folders_ = {};
    }
    const std::string_view below = entry.name.substr(top_end + 1);
    const std::size_t leaf_at = below.rfind('/') + 1;
    const std::string_view path = below.substr(0, leaf_at == 0 ? 0 : leaf_at - 1);
    ZELT_ASSIGN_OR_RETURN(auto folder, folders_.open(*input_root_, path));
    return SourcePlace{folder, path, below.substr(leaf_at)};
  }

  Result<platform::File> open_source(const ArchiveEntry& entry) {
    ZELT_ASSIGN_OR_RETURN(auto place, source_folder(entry));
    if (!place.folder) return platform::open_file_below(inputs_[entry.input], {});
    return place.folder->open_file(std::string(place.leaf));
  }

  // A call while compressing: the share of the body the encoder has
  // finished, never less than the last, with the bytes encoded of the body.
  Status progress(std::string_view label) {
    const std::uint64_t encoded = encoder_->encoded_bytes();
    last_fraction_ = std::max(last_fraction_, compressed_fraction(encoded));
    if (label.data() != last_label_.data()) last_label_.assign(label);
    last_bytes_ = StageBytes{encoded, body_bytes_};
    return observer_.progress_in_bytes(last_fraction_, label, *last_bytes_);
  }

  // Under the entry last read until the encoder finishes its last segment.
  Status while_encoding() {
    return progress(encoder_->finishing() ? std::string_view(texts::FINISHING_LABEL) : last_label_);
  }

  // In single precision, in this order, as the window shows it.
  float compressed_fraction(std::uint64_t encoded) const {
    return static_cast<float>(encoded) * PACK_COMPRESSED_UP_TO /
           static_cast<float>(std::max<std::uint64_t>(body_bytes_, 1));
  }

  // The item may have been replaced since it was collected; reading anything
  // but a regular file could block or never end. A file changed since then
  // is refused before it is read.
  static Status check_as_collected(platform::File& file, const ArchiveEntry& entry) {
    ZELT_ASSIGN_OR_RETURN(auto info, file.info());
    return check_as_collected(info, entry);
  }

  static Status check_as_collected(const platform::ItemInfo& info, const ArchiveEntry& entry) {
    if (info.kind != platform::ItemKind::File || info.size != entry.size ||
        info.modified != entry.modified) {
      return fail(EngineError::named(texts::FILE_CHANGED, entry.name));
    }
    return {};
  }

  // A shorter file has already failed its exact reads; a longer one has a
  // byte left, and one rewritten while it was read a new last-write time.
  // An empty file is read once, by the look for a byte left, so it had no
  // content at that moment, as it had none when it was opened: a rewrite
  // can make no difference to what was read.
  static Status check_unchanged(platform::File& file, const ArchiveEntry& entry) {
    std::uint8_t extra = 0;
    ZELT_ASSIGN_OR_RETURN(auto more, file.read_some({&extra, 1}));
    if (more != 0) return fail(EngineError::named(texts::FILE_CHANGED, entry.name));
    if (entry.size == 0) return {};
    ZELT_ASSIGN_OR_RETURN(auto info, file.info());
    if (info.modified != entry.modified) {
      return fail(EngineError::named(texts::FILE_CHANGED, entry.name));
    }
    return {};
  }

  platform::File& file_;
  const std::vector<OsPath>& inputs_;
  ProgressObserver& observer_;
  std::uint64_t body_bytes_ = 0;
  ParallelLzma2Encoder* encoder_ = nullptr;  // while the payload is written
  // The last call; before the first, the last that collecting made (which
  // knows no bytes). The label is a copy: an entry's name lasts only until
  // the next entry is read.
  float last_fraction_ = 0.0f;
  std::string last_label_ = texts::COUNTING_LABEL;
  std::optional<StageBytes> last_bytes_;
  std::string header_;                       // reused for every entry header
  std::optional<platform::Dir> input_root_;  // the folder of input root_input_
  std::uint32_t root_input_ = 0;
  FolderChain folders_;  // below input_root_
  // Whether the file system of the folder last asked keeps lengths.
  struct FolderLengths {
    std::uint32_t input = 0;
    std::string folder;  // below the input
    bool kept = false;
  };
  std::optional<FolderLengths> lengths_known_;
};

// The body's length: the count, each entry's header and the contents.
std::uint64_t body_bytes(const OrderedEntries& entries, const PackTotals& totals) {
  std::uint64_t bytes = 4 + totals.file_bytes;
  for (const ArchiveEntry& entry : entries) bytes += entry_header_bytes(entry.name);
  return bytes;
}

}  // namespace

std::uint32_t dictionary_size(std::uint64_t file_bytes, CompressionLevel level) {
  const std::uint64_t covered =
      std::clamp<std::uint64_t>(file_bytes, MIN_DICTIONARY, MAX_DICTIONARY);
  return std::min(static_cast<std::uint32_t>(std::bit_ceil(covered)), dictionary_cap(level));
}

Result<std::uint64_t> write_archive(platform::File& file, const std::vector<OsPath>& inputs,
                                    const OrderedEntries& entries, const PackTotals& totals,
                                    CompressionLevel level, ProgressObserver& observer,
                                    const EncoderTuning& tuning) {
  const Lzma2Settings settings{dictionary_size(totals.file_bytes, level), static_cast<int>(level)};
  ArchiveWriter writer(file, inputs, observer);
  ZELT_TRY(writer.write_header(settings.dictionary_size));
  ZELT_TRY(writer.write_payload(entries, settings, body_bytes(entries, totals), tuning));
  return writer.seal();
}

}  // namespace zelt
