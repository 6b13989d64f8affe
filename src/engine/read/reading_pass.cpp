#include "engine/read/reading_pass.hpp"

#include <algorithm>

#include "engine/read/background_writer.hpp"
#include "engine/read/blocks_v2.hpp"
#include "engine/codecs/codecs.hpp"
#include "engine/errors.hpp"
#include "engine/read/extraction_folder.hpp"
#include "engine/format.hpp"
#include "engine/forward.hpp"
#include "engine/name_set.hpp"
#include "engine/names.hpp"
#include "engine/platform/platform.hpp"
#include "engine/read/selection.hpp"
#include "engine/texts.hpp"
#include "engine/watched_observer.hpp"
#include "engine/text/unicode.hpp"

namespace zelt {
namespace {

constexpr std::size_t RAW_BUFFER_BYTES = 8192;
// The piece of the archive read at a time once nothing more is decoded.
constexpr std::size_t SKIPPED_PIECE_BYTES = 1 << 20;
// Holds the headers of about a hundred entries of short names.
constexpr std::size_t HEADER_BUFFER_BYTES = 4096;
constexpr std::size_t LISTED_NAMES = 5000;
// The digest pass reports fractions 0 to 0.22, the entries 0.22 to 1.
constexpr float DIGEST_SHARE = 0.22f;
constexpr float ENTRIES_SHARE = 0.78f;

// The first `limit` bytes of `remaining`, at most.
std::size_t portion(std::uint64_t remaining, std::size_t limit) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(remaining, limit));
}

// Serves small reads from a buffer filled by larger reads of `inner`; a
// request at least as large as the buffer goes straight through, as
// copying it would gain nothing.
class BufferedSource final : public ByteSource {
 public:
  BufferedSource(ByteSource& inner, std::size_t size) : inner_(inner), buffer_(size) {}

  Result<std::size_t> read_some(std::span<std::uint8_t> out) override {
    if (next_ == end_) {
      if (out.size() >= buffer_.size()) return inner_.read_some(out);
      ZELT_ASSIGN_OR_RETURN(auto filled, inner_.read_some(buffer_));
      next_ = 0;
      end_ = filled;
    }
    const std::size_t n = std::min(out.size(), end_ - next_);
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(next_), n, out.begin());
    next_ += n;
    return n;
  }

 private:
  ByteSource& inner_;
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

const EngineError& seal_mismatch() {
  static const EngineError error = EngineError::message(texts::SEAL_MISMATCH);
  return error;
}

// The archive's bytes before the seal, as the decoding pass reads them. Past
// them it reports the end, so no decoder can ever consume the seal. It hashes
// what it reads, for the file may have changed since its seal was proved (a
// writer at work, a file server answering differently). The file and the
// digest must outlive it.
class BeforeSeal final : public ByteSource {
 public:
  BeforeSeal(platform::File& file, std::uint64_t length, Sha256& digest)
      : file_(file), length_(length), unread_(length), digest_(digest) {}

  Result<std::size_t> read_some(std::span<std::uint8_t> out) override {
    ZELT_ASSIGN_OR_RETURN(auto n, file_.read_some(out.first(portion(unread_, out.size()))));
    unread_ -= n;
    ZELT_TRY(digest_.update(out.first(n)));
    return n;
  }

  // Reads the bytes not read yet, then tells whether all of them are the
  // bytes that `seal` proved.
  Result<bool> proves(const SealDigest& seal) {
    std::vector<std::uint8_t> rest(RAW_BUFFER_BYTES);
    for (;;) {
      ZELT_ASSIGN_OR_RETURN(auto n, read_some(rest));
      if (n == 0) break;
    }
    ZELT_ASSIGN_OR_RETURN(auto digest, digest_.finish());
    return digest == seal;
  }

  // Reads the bytes not read yet for the digest alone, with progress from
  // `fraction` up to 1 after each piece.
  Status skip_rest(float fraction, ProgressObserver& observer) {
    std::vector<std::uint8_t> piece(SKIPPED_PIECE_BYTES);
    const auto rest = static_cast<float>(unread_);
    // A file cut short since its seal was proved ends the reading early.
    for (std::size_t n = 1; unread_ > 0 && n > 0;) {
      const float done = 1.0f - static_cast<float>(unread_) / rest;
      ZELT_TRY(observer.progress_in_bytes(fraction + (1.0f - fraction) * done, texts::DIGEST_LABEL,
                                          consumed()));
      ZELT_ASSIGN_OR_RETURN(n, read_some(piece));
    }
    return {};
  }

  // The bytes read so far; decoders read ahead of what they have decoded
  // by no more than their buffers.
  StageBytes consumed() const { return {length_ - unread_, length_}; }

 private:
  platform::File& file_;
  const std::uint64_t length_;
  std::uint64_t unread_;
  Sha256& digest_;
};

struct SealedArchive {
  platform::File file;
  std::uint64_t size = 0;
  int version = 0;
  SealDigest seal{};
};

// Opens the archive and proves its seal; the handle is left at offset 0.
Result<SealedArchive> open_sealed(const OsPath& path, ProgressObserver& observer) {
  ZELT_ASSIGN_OR_RETURN(auto file, platform::File::open_read(path));
  ZELT_ASSIGN_OR_RETURN(auto info, file.info());
  if (info.size < MIN_ARCHIVE_BYTES) return fail(EngineError::message(texts::ARCHIVE_TOO_SHORT));
  Magic magic;
  ZELT_TRY(file.read_exact(magic));
  const int version = magic_version(magic);
  if (version == 0) return fail(EngineError::message(texts::UNKNOWN_VERSION));

  ZELT_ASSIGN_OR_RETURN(auto seal, check_seal(file, info.size, DIGEST_SHARE, observer));
  ZELT_TRY(file.seek(0));
  return SealedArchive{std::move(file), info.size, version, seal};
}

// The entry stream of version 3: the decoder and, in front of it, a buffer
// for the entry headers, which are a few bytes each: one decoder call per
// field would cost more than decoding them. One owner releases both, the
// buffer first, as it refers to the decoder.
struct DecodedStream {
  explicit DecodedStream(Lzma2Decoder opened)
      : decoder(std::move(opened)), buffered(decoder, HEADER_BUFFER_BYTES) {}
  DecodedStream(const DecodedStream&) = delete;
  DecodedStream& operator=(const DecodedStream&) = delete;

  Lzma2Decoder decoder;
  BufferedSource buffered;
};

Result<Lzma2Decoder> open_decoder(ByteSource& raw) {
  ZELT_ASSIGN_OR_RETURN(auto dictionary, read_u32(raw));
  if (dictionary < MIN_READ_DICTIONARY || dictionary > MAX_DICTIONARY) {
    return fail(EngineError::message(texts::BAD_DICTIONARY));
  }
  return Lzma2Decoder::create(dictionary, raw);
}

Result<std::uint32_t> read_entry_count(ByteSource& stream) {
  ZELT_ASSIGN_OR_RETURN(auto count, read_u32(stream));
  if (count == 0 || count > MAX_ENTRIES) return fail(EngineError::message(texts::BAD_ENTRY_COUNT));
  return count;
}

// After the last entry: nothing may follow it in the entry stream, and the
// decoder must have stopped exactly at its end-of-stream byte, where the seal
// begins. Releases the decoded stream, which version 3 reads `stream` from.
Status check_nothing_follows(ByteSource& stream, std::optional<DecodedStream>& decoded,
                             ByteSource& raw) {
  ZELT_ASSIGN_OR_RETURN(auto more_entries, has_more(stream));
  if (more_entries) return fail(EngineError::message(texts::EXTRA_DATA));
  const bool read_past_stream = decoded && decoded->decoder.has_unconsumed_input();
  decoded.reset();
  ZELT_ASSIGN_OR_RETURN(auto more_raw, has_more(raw));
  if (read_past_stream || more_raw) return fail(EngineError::message(texts::EXTRA_BLOCKS));
  return {};
}

// The fraction of a reading pass once `position` of `count` entries are read.
float entries_fraction(float position, std::uint32_t count) {
  return position * ENTRIES_SHARE / static_cast<float>(count) + DIGEST_SHARE;
}

// Reads the entries one by one, checking each, recording it in the listing
// when there is one and handing it to the writer of the extraction when
// there is one and the selection, if any, takes it. `archive` is the source
// beneath `stream`, which reports how far the reading has come. Everything
// it is given must outlive it.
class EntryReader {
 public:
  EntryReader(ByteSource& stream, const BeforeSeal& archive, int version,
              ProgressObserver& observer, const ReadTask& task, BackgroundWriter* writer,
              Report& report)
      : stream_(stream),
        archive_(archive),
        version_(version),
        observer_(observer),
        selection_(task.selection),
        listing_(task.listing),
        writer_(writer),
        report_(report) {}

  // Returns how many entries were read: all of them, or fewer once the
  // selection can take no further entry.
  Result<std::uint32_t> read_entries(std::uint32_t count) {
    for (std::uint32_t position = 1; position <= count; ++position) {
      ZELT_TRY(read_entry(position, count));
      if (selection_ && selection_->complete()) return position;
    }
    return count;
  }

 private:
  Status read_entry(std::uint32_t position, std::uint32_t count) {
    ZELT_ASSIGN_OR_RETURN(auto header,
                          read_entry_header(stream_, name_bytes_, [this](const std::string& name) {
                            return check_name(name);
                          }));
    const std::string& name = header.name;
    const std::uint64_t size = header.size;
    const std::uint64_t modified = header.time;
    const bool folder = size == FOLDER_SIZE;
    if (listing_) record(name, folder, folder ? 0 : size, nanoseconds(modified));
    // Content is reported before each piece; an entry without any still
    // gives the observer its chance to stop the reading.
    if (folder || size == 0) {
      const float fraction =
          static_cast<float>(position) * ENTRIES_SHARE / static_cast<float>(count) + DIGEST_SHARE;
      ZELT_TRY(observer_.progress_in_bytes(fraction, name, archive_.consumed()));
    }
    if (folder) return add_folder(name);
    return read_file(name, size, nanoseconds(modified), position, count);
  }

  void record(std::string_view name, bool folder, std::uint64_t size, std::uint64_t modified) {
    // Names are at most MAX_TOTAL_NAME_BYTES in all, so their places fit.
    listing_->entries.push_back({static_cast<std::uint32_t>(listing_->names.size()),
                                 static_cast<std::uint32_t>(name.size()), folder, size, modified});
    listing_->names.append(name);
  }

  // Whether the entry is written: always when extracting everything.
  bool writes(std::string_view name, bool folder) {
    return writer_ && (!selection_ || selection_->takes(name, folder));
  }

  // Every check that needs only the name and the entries before it.
  Status check_name(const std::string& name) {
    ZELT_TRY(check_utf8(name));
    ZELT_TRY(check_entry_name(name));
    if (!seen_.insert(name)) return fail(EngineError::message(texts::NAME_CONFLICT));
    if (const auto slash = name.rfind('/');
        slash != std::string::npos && !folders_.contains(std::string_view(name).substr(0, slash))) {
      return fail(EngineError::message(texts::NO_PARENT_FOLDER));
    }
    return {};
  }

  std::uint64_t nanoseconds(std::uint64_t stored_time) const {
    return version_ == 2 ? v2_ticks_to_nanoseconds(stored_time) : stored_time;
  }

  Status add_folder(std::string_view name) {
    if (writes(name, true)) {
      ZELT_TRY(writer_->add_folder(std::string(name)));
    }
    folders_.insert(name);
    return {};
  }

  Status read_file(const std::string& name, std::uint64_t size, std::uint64_t modified,
                   std::uint32_t position, std::uint32_t count) {
    if (size > MAX_TOTAL_CONTENT_BYTES - content_bytes_) {
      return fail(EngineError::message(texts::CONTENT_LIMIT));
    }
    content_bytes_ += size;
    const bool written = writes(name, false);
    if (written || !writer_) {
      report_.content_bytes += size;
      ++report_.file_count;
      if (report_.names.size() < LISTED_NAMES) report_.names.push_back(name);
    }
    if (written) {
      ZELT_TRY(writer_->create_file(name));
    }
    for (std::uint64_t remaining = size; remaining > 0;) {
      const float fraction = entries_fraction(
          static_cast<float>(position) - static_cast<float>(remaining) / static_cast<float>(size),
          count);
      ZELT_TRY(observer_.progress_in_bytes(fraction, name, archive_.consumed()));
      ZELT_ASSIGN_OR_RETURN(auto length, pass_chunk(remaining, written));
      remaining -= length;
    }
    if (written) return writer_->close_file(modified);
    return {};
  }

  // Reads the next piece of a file's content, 1 MiB from the decoder
  // (version 3) or one block (version 2), hands it to the writer when the
  // file is `written`, and returns its length. Version 3 decodes straight
  // into the writer's ring then.
  Result<std::size_t> pass_chunk(std::uint64_t remaining, bool written) {
    if (version_ == 2) {
      ZELT_ASSIGN_OR_RETURN(auto block, read_block(stream_, portion(remaining, V2_BLOCK_BYTES)));
      const std::size_t length = block.size();
      if (written) {
        ZELT_TRY(writer_->write(std::move(block)));
      }
      return length;
    }
    const std::size_t length = portion(remaining, CHUNK_BYTES);
    std::span<std::uint8_t> part;
    if (written) {
      ZELT_ASSIGN_OR_RETURN(auto reserved, writer_->reserve(length));
      part = reserved;
    } else {
      chunk_.resize(CHUNK_BYTES);
      part = std::span(chunk_).first(length);
    }
    ZELT_TRY(read_exact(stream_, part));
    if (written) {
      ZELT_TRY(writer_->write_reserved());
    }
    return length;
  }

  ByteSource& stream_;
  const BeforeSeal& archive_;
  const int version_;
  ProgressObserver& observer_;
  Selection* const selection_;
  Listing* const listing_;
  BackgroundWriter* const writer_;
  Report& report_;
  std::uint64_t name_bytes_ = 0;
  std::uint64_t content_bytes_ = 0;  // of every file, written or not
  DistinctNames seen_;               // all entries
  NameSet folders_;                  // exact names of folder entries
  std::vector<std::uint8_t> chunk_;  // content read and not written
};

}  // namespace

Result<Report> read_archive(const OsPath& archive, const ReadTask& task,
                            ProgressObserver& observer) {
  ZELT_ASSIGN_OR_RETURN(auto sealed, open_sealed(archive, observer));
  ZELT_ASSIGN_OR_RETURN(auto digest, Sha256::create());
  BeforeSeal before_seal(sealed.file, sealed_bytes(sealed.size), digest);
  BufferedSource raw(before_seal, RAW_BUFFER_BYTES);
  // A fault found in bytes that are not the sealed ones is that change.
  const auto archive_fault = [&](const EngineError& error) {
    auto unchanged = before_seal.proves(sealed.seal);
    return fail(unchanged && !*unchanged ? seal_mismatch() : error);
  };

  Magic magic;
  if (auto read = read_exact(raw, magic); !read) return archive_fault(read.error());
  std::optional<DecodedStream> decoded;
  if (sealed.version == 3) {
    auto opened = open_decoder(raw);
    if (!opened) return archive_fault(opened.error());
    decoded.emplace(std::move(*opened));
  }
  ByteSource& stream = decoded ? static_cast<ByteSource&>(decoded->buffered) : raw;

  auto count = read_entry_count(stream);
  if (!count) return archive_fault(count.error());

  std::optional<Extraction> extraction;
  std::optional<ExtractionSteps> steps;
  // Destroyed first: its thread ends before the extraction cleans up.
  std::optional<BackgroundWriter> writer;
  if (task.target) {
    ZELT_ASSIGN_OR_RETURN(auto begun, Extraction::begin(*task.target, archive));
    extraction.emplace(std::move(begun));
    steps.emplace(*extraction);
    writer.emplace(*steps);
    ZELT_TRY(writer->start());
  }

  Report report;
  report.path = archive;
  report.archive_bytes = sealed.size;
  WatchedObserver watched(observer);
  EntryReader entries(stream, before_seal, sealed.version, watched, task,
                      writer ? &*writer : nullptr, report);
  const auto read = [&]() -> Status {
    ZELT_ASSIGN_OR_RETURN(auto entries_read, entries.read_entries(*count));
    if (entries_read == *count) return check_nothing_follows(stream, decoded, raw);
    return before_seal.skip_rest(entries_fraction(static_cast<float>(entries_read), *count),
                                 watched);
  }();
  if (!read) {
    // The writer's failure came first: the steps it had were handed over before.
    if (writer) writer->stop();
    if (writer && !writer->failure()) return fail(writer->failure().error());
    if (watched.stopped()) return fail(read.error());
    return archive_fault(read.error());
  }
  ZELT_ASSIGN_OR_RETURN(auto unchanged, before_seal.proves(sealed.seal));
  if (!unchanged) return fail(seal_mismatch());
  if (task.selection) {
    ZELT_TRY(task.selection->all_found());
  }

  if (writer) {
    ZELT_TRY(writer->finish());
    ZELT_ASSIGN_OR_RETURN(auto folder, extraction->finish());
    report.path = std::move(folder);
  }
  return report;
}

}  // namespace zelt
