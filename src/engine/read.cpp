#include "engine/read.hpp"

#include <algorithm>

#include "engine/background_writer.hpp"
#include "engine/blocks_v2.hpp"
#include "engine/codecs/codecs.hpp"
#include "engine/errors.hpp"
#include "engine/extract.hpp"
#include "engine/file_digest.hpp"
#include "engine/format.hpp"
#include "engine/forward.hpp"
#include "engine/name_set.hpp"
#include "engine/names.hpp"
#include "engine/platform/platform.hpp"
#include "engine/texts.hpp"
#include "engine/text/unicode.hpp"

namespace zelt {
namespace {

constexpr std::size_t RAW_BUFFER_BYTES = 8192;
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
  Result<bool> proves(const Digest& seal) {
    std::vector<std::uint8_t> rest(RAW_BUFFER_BYTES);
    for (;;) {
      ZELT_ASSIGN_OR_RETURN(auto n, read_some(rest));
      if (n == 0) break;
    }
    ZELT_ASSIGN_OR_RETURN(auto digest, digest_.finish());
    return digest == seal;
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

// Passes progress on and remembers whether the observer stopped the pass.
// The observer must outlive it.
class WatchedObserver final : public ProgressObserver {
 public:
  explicit WatchedObserver(ProgressObserver& inner) : inner_(inner) {}
  Status progress(float fraction, std::string_view label) override {
    return watch(inner_.progress(fraction, label));
  }
  Status progress_in_bytes(float fraction, std::string_view label, StageBytes bytes) override {
    return watch(inner_.progress_in_bytes(fraction, label, bytes));
  }
  bool stopped() const { return stopped_; }

 private:
  Status watch(Status go) {
    stopped_ = stopped_ || !go;
    return go;
  }

  ProgressObserver& inner_;
  bool stopped_ = false;
};

std::span<std::uint8_t> bytes_of(std::string& text) {
  return {reinterpret_cast<std::uint8_t*>(text.data()), text.size()};
}

struct SealedArchive {
  platform::File file;
  std::uint64_t size = 0;
  int version = 0;
  Digest seal{};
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

  ZELT_TRY(file.seek(0));
  ZELT_ASSIGN_OR_RETURN(auto computed,
                        digest_file(file, info.size - SEAL_BYTES,
                                    {texts::DIGEST_LABEL, 0.0f, DIGEST_SHARE}, observer));
  Digest stored;
  ZELT_TRY(file.read_exact(stored));
  if (stored != computed) return fail(seal_mismatch());
  ZELT_TRY(file.seek(0));
  return SealedArchive{std::move(file), info.size, version, stored};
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

// Reads the entries one by one, checking each and handing it to the writer
// of the extraction when there is one. `archive` is the source beneath
// `stream`, which reports how far the reading has come. Everything it is
// given must outlive it.
class EntryReader {
 public:
  EntryReader(ByteSource& stream, const BeforeSeal& archive, int version,
              ProgressObserver& observer, BackgroundWriter* writer, Report& report)
      : stream_(stream),
        archive_(archive),
        version_(version),
        observer_(observer),
        writer_(writer),
        report_(report) {}

  Status read_entries(std::uint32_t count) {
    for (std::uint32_t position = 1; position <= count; ++position) {
      ZELT_TRY(read_entry(position, count));
    }
    return {};
  }

 private:
  Status read_entry(std::uint32_t position, std::uint32_t count) {
    ZELT_ASSIGN_OR_RETURN(auto name, read_name());
    ZELT_ASSIGN_OR_RETURN(auto size, read_u64(stream_));
    ZELT_ASSIGN_OR_RETURN(auto modified, read_u64(stream_));
    // Content is reported before each piece; an entry without any still
    // gives the observer its chance to stop the reading.
    if (size == FOLDER_SIZE || size == 0) {
      const float fraction =
          static_cast<float>(position) * ENTRIES_SHARE / static_cast<float>(count) + DIGEST_SHARE;
      ZELT_TRY(observer_.progress_in_bytes(fraction, name, archive_.consumed()));
    }
    if (size == FOLDER_SIZE) return add_folder(name);
    return read_file(name, size, nanoseconds(modified), position, count);
  }

  // The name with every check that needs only the name and the entries before it.
  Result<std::string> read_name() {
    ZELT_ASSIGN_OR_RETURN(auto length, read_u32(stream_));
    if (length > MAX_NAME_BYTES || name_bytes_ + length > MAX_TOTAL_NAME_BYTES) {
      return fail(EngineError::message(texts::NAME_LIMIT));
    }
    name_bytes_ += length;
    std::string name(length, '\0');
    ZELT_TRY(read_exact(stream_, bytes_of(name)));
    ZELT_TRY(check_utf8(name));
    ZELT_TRY(check_entry_name(name));
    if (!seen_.insert(name)) return fail(EngineError::message(texts::NAME_CONFLICT));
    if (const auto slash = name.rfind('/');
        slash != std::string::npos && !folders_.contains(std::string_view(name).substr(0, slash))) {
      return fail(EngineError::message(texts::NO_PARENT_FOLDER));
    }
    return name;
  }

  std::uint64_t nanoseconds(std::uint64_t stored_time) const {
    return version_ == 2 ? v2_ticks_to_nanoseconds(stored_time) : stored_time;
  }

  Status add_folder(std::string_view name) {
    if (writer_) {
      ZELT_TRY(writer_->add_folder(std::string(name)));
    }
    folders_.insert(name);
    return {};
  }

  Status read_file(const std::string& name, std::uint64_t size, std::uint64_t modified,
                   std::uint32_t position, std::uint32_t count) {
    if (size > MAX_TOTAL_CONTENT_BYTES - report_.content_bytes) {
      return fail(EngineError::message(texts::CONTENT_LIMIT));
    }
    report_.content_bytes += size;
    ++report_.file_count;
    if (report_.names.size() < LISTED_NAMES) report_.names.push_back(name);
    if (writer_) {
      ZELT_TRY(writer_->create_file(name));
    }
    for (std::uint64_t remaining = size; remaining > 0;) {
      const float fraction = (static_cast<float>(position) -
                              static_cast<float>(remaining) / static_cast<float>(size)) *
                                 ENTRIES_SHARE / static_cast<float>(count) +
                             DIGEST_SHARE;
      ZELT_TRY(observer_.progress_in_bytes(fraction, name, archive_.consumed()));
      ZELT_ASSIGN_OR_RETURN(auto length, pass_chunk(remaining));
      remaining -= length;
    }
    if (writer_) return writer_->close_file(modified);
    return {};
  }

  // Reads the next piece of a file's content, 1 MiB from the decoder
  // (version 3) or one block (version 2), hands it to the writer when
  // extracting, and returns its length. Version 3 decodes straight into the
  // writer's ring then.
  Result<std::size_t> pass_chunk(std::uint64_t remaining) {
    if (version_ == 2) {
      ZELT_ASSIGN_OR_RETURN(auto block, read_block(stream_, portion(remaining, V2_BLOCK_BYTES)));
      const std::size_t length = block.size();
      if (writer_) {
        ZELT_TRY(writer_->write(std::move(block)));
      }
      return length;
    }
    const std::size_t length = portion(remaining, CHUNK_BYTES);
    std::span<std::uint8_t> part;
    if (writer_) {
      ZELT_ASSIGN_OR_RETURN(auto reserved, writer_->reserve(length));
      part = reserved;
    } else {
      chunk_.resize(CHUNK_BYTES);
      part = std::span(chunk_).first(length);
    }
    ZELT_TRY(read_exact(stream_, part));
    if (writer_) {
      ZELT_TRY(writer_->write_reserved());
    }
    return length;
  }

  ByteSource& stream_;
  const BeforeSeal& archive_;
  const int version_;
  ProgressObserver& observer_;
  BackgroundWriter* const writer_;
  Report& report_;
  std::uint64_t name_bytes_ = 0;
  DistinctNames seen_;               // all entries
  NameSet folders_;                  // exact names of folder entries
  std::vector<std::uint8_t> chunk_;  // content read without a writer
};

}  // namespace

Result<Report> read_archive(const OsPath& archive, const std::optional<OsPath>& target,
                            ProgressObserver& observer) {
  ZELT_ASSIGN_OR_RETURN(auto sealed, open_sealed(archive, observer));
  ZELT_ASSIGN_OR_RETURN(auto digest, Sha256::create());
  BeforeSeal before_seal(sealed.file, sealed.size - SEAL_BYTES, digest);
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
  if (target) {
    ZELT_ASSIGN_OR_RETURN(auto begun, Extraction::begin(*target, archive));
    extraction.emplace(std::move(begun));
    steps.emplace(*extraction);
    writer.emplace(*steps);
    ZELT_TRY(writer->start());
  }

  Report report;
  report.path = archive;
  report.archive_bytes = sealed.size;
  WatchedObserver watched(observer);
  EntryReader entries(stream, before_seal, sealed.version, watched, writer ? &*writer : nullptr,
                      report);
  auto read = entries.read_entries(*count);
  if (read) read = check_nothing_follows(stream, decoded, raw);
  if (!read) {
    // The writer's failure came first: the steps it had were handed over before.
    if (writer) writer->stop();
    if (writer && !writer->failure()) return fail(writer->failure().error());
    if (watched.stopped()) return fail(read.error());
    return archive_fault(read.error());
  }
  ZELT_ASSIGN_OR_RETURN(auto unchanged, before_seal.proves(sealed.seal));
  if (!unchanged) return fail(seal_mismatch());

  if (writer) {
    ZELT_TRY(writer->finish());
    ZELT_ASSIGN_OR_RETURN(auto folder, extraction->finish());
    report.path = std::move(folder);
  }
  return report;
}

Result<Report> test(const OsPath& archive, ProgressObserver& observer) {
  return without_exceptions(texts::TEST_OPERATION,
                            [&] { return read_archive(archive, std::nullopt, observer); });
}

Result<Report> extract(const OsPath& archive, const OsPath& target, ProgressObserver& observer) {
  return without_exceptions(texts::EXTRACT_OPERATION,
                            [&] { return read_archive(archive, target, observer); });
}

}  // namespace zelt
