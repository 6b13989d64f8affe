#include "engine/read/zone_mark.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/read/extraction_folder.hpp"
#include "engine/forward.hpp"
#include "support/scratch.hpp"

namespace zelt {
namespace {

using zelt::testing::listing;
using zelt::testing::ScratchDir;

constexpr std::string_view INTERNET_MARK =
    "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.org/files/\r\n"
    "HostUrl=https://example.org/files/a.zelt\r\n";

std::string utf16_with_bom(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  return bytes;
}

TEST(ZoneMark, OnlyTheInternetAndRestrictedZonesAreCopied) {
  const struct {
    std::string stream;
    std::optional<std::string> copied;
  } cases[] = {
      {std::string(INTERNET_MARK), std::string(INTERNET_MARK)},
      {"[ZoneTransfer]\r\nZoneId=4\r\n", "[ZoneTransfer]\r\nZoneId=4\r\n"},
      // Other keys are dropped and the three come in their own order; keys
      // and the section name in any case, lines ending in LF alone, blanks
      // around keys and values.
      {"[zonetransfer]\nhosturl = https://h/a.zelt\nLastWriterPackageFamilyName=X\n ZONEID=3 \n"
       "referrerurl=https://r/\n",
       "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://r/\r\nHostUrl=https://h/a.zelt\r\n"},
      {utf16_with_bom("[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=about:internet\r\n"),
       "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=about:internet\r\n"},
      {"\xEF\xBB\xBF[ZoneTransfer]\r\nZoneId=4\r\n", "[ZoneTransfer]\r\nZoneId=4\r\n"},
      // The local machine, the intranet and trusted sites, and anything
      // that is no zone of 3 or 4, are not marked.
      {"[ZoneTransfer]\r\nZoneId=0\r\n", std::nullopt},
      {"[ZoneTransfer]\r\nZoneId=1\r\n", std::nullopt},
      {"[ZoneTransfer]\r\nZoneId=2\r\nHostUrl=https://h/\r\n", std::nullopt},
      {"[ZoneTransfer]\r\nZoneId=33\r\n", std::nullopt},
      {"[ZoneTransfer]\r\nHostUrl=https://h/\r\n", std::nullopt},
      {"[Other]\r\nZoneId=3\r\n", std::nullopt},
      {"ZoneId=3\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zone_mark_to_copy(c.stream), c.copied) << c.stream;
}

// Stands in for the file system's streams: the archive's as given, and what
// each extracted file was given, in order.
struct FakeStreams {
  Result<std::optional<std::string>> archive_stream;
  std::vector<std::string> written;
  std::size_t failing_write = SIZE_MAX;  // the write that fails, counted from 0

  ZoneStreams streams() {
    return {[this](const OsPath&) { return archive_stream; },
            [this](platform::File&, std::string_view text) -> Status {
              if (written.size() == failing_write) return fail(EngineError::message("no streams"));
              written.emplace_back(text);
              return {};
            }};
  }
};

// A folder and two files, the second inside the folder.
Status add_entries(Extraction& extraction) {
  ZELT_TRY(extraction.create_file("a.txt"));
  ZELT_TRY(extraction.close_file(0));
  ZELT_TRY(extraction.add_folder("d"));
  ZELT_TRY(extraction.create_file("d/b.txt"));
  return extraction.close_file(0);
}

TEST(ZoneMark, EveryExtractedFileGetsTheArchivesMarkAndNoFolderDoes) {
  ScratchDir dir;
  FakeStreams fake{std::optional<std::string>(INTERNET_MARK), {}};
  auto extraction = Extraction::begin(dir.path(), dir / "a.zelt", fake.streams());
  ASSERT_TRUE(extraction.has_value()) << extraction.error().text();
  ASSERT_TRUE(add_entries(*extraction).has_value());
  ASSERT_TRUE(extraction->finish().has_value());
  EXPECT_EQ(fake.written,
            (std::vector<std::string>{std::string(INTERNET_MARK), std::string(INTERNET_MARK)}));
}

TEST(ZoneMark, AnArchiveWithoutAMarkOrFromANearZoneGivesNone) {
  for (const std::optional<std::string>& stream :
       {std::optional<std::string>(),
        std::optional<std::string>("[ZoneTransfer]\r\nZoneId=2\r\n")}) {
    ScratchDir dir;
    FakeStreams fake{stream, {}};
    auto extraction = Extraction::begin(dir.path(), dir / "a.zelt", fake.streams());
    ASSERT_TRUE(extraction.has_value());
    ASSERT_TRUE(add_entries(*extraction).has_value());
    ASSERT_TRUE(extraction->finish().has_value());
    EXPECT_TRUE(fake.written.empty());
  }
}

TEST(ZoneMark, AMarkThatCannotBeReadOrWrittenFailsTheExtractionLeavingNothing) {
  ScratchDir dir;
  {
    FakeStreams unreadable{fail(EngineError::message("denied")), {}};
    auto extraction = Extraction::begin(dir.path(), dir / "a.zelt", unreadable.streams());
    ASSERT_FALSE(extraction.has_value());
    EXPECT_EQ(extraction.error().text(), "denied");
  }
  EXPECT_TRUE(listing(dir.path()).empty());
  {
    FakeStreams unwritable{std::optional<std::string>(INTERNET_MARK), {}, 1};
    auto extraction = Extraction::begin(dir.path(), dir / "a.zelt", unwritable.streams());
    ASSERT_TRUE(extraction.has_value());
    const Status added = add_entries(*extraction);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().text(), "no streams");
  }
  EXPECT_TRUE(listing(dir.path()).empty());
}

// The system's own: a file written here has no mark (on Windows, none was
// given; elsewhere, none is ever kept).
TEST(ZoneMark, AFileWithoutTheStreamReadsAsNone) {
  ScratchDir dir;
  const auto stream = platform::read_zone_identifier(dir.write("plain.zelt", "x"));
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  EXPECT_EQ(*stream, std::nullopt);
}

}  // namespace
}  // namespace zelt
