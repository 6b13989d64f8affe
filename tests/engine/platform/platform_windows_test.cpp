// What only Windows does: reparse points, names that differ in case only,
// UTF-16 names, extended-length paths, renames that never replace, 100-ns
// times and the system's error texts.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"
#include "engine/platform/platform.hpp"
#include "engine/write/collection.hpp"
#include "support/archive_builder.hpp"
#include "support/scratch.hpp"
#include "support/temporary.hpp"

namespace zelt::platform {
namespace {

namespace fs = std::filesystem;
using namespace zelt::testing;

// Turns the empty folder `at` into a junction to `target`; false where the
// system cannot (Wine keeps no reparse points).
bool make_junction(const fs::path& at, const fs::path& target) {
  fs::create_directories(at);
  // A folder can be opened only with backup semantics. The reparse flag opens the entry itself,
  // which is where the junction data is written.
  HANDLE folder = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  // A mount point's buffer: tag, length, then the substitute and print names.
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).native();
  // The lengths in the buffer count bytes, not characters, and leave out the closing null.
  const auto name_bytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
  // The buffer starts out as zeros, so the nulls after both names are already there.
  std::vector<unsigned char> buffer(20 + name_bytes + 2 * sizeof(wchar_t));
  const auto put16 = [&](std::size_t at, USHORT value) {
    std::memcpy(buffer.data() + at, &value, 2);
  };
  const ULONG tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // The stored length leaves out the 8 bytes of tag, length and reserved field before the data.
  put16(4, static_cast<USHORT>(buffer.size() - 8));
  // Offsets count from the start of the name area at byte 16. The substitute name begins at 0; the
  // print name is empty and lies after the substitute name's null.
  put16(8, 0);
  put16(10, name_bytes);
  put16(12, name_bytes + sizeof(wchar_t));
  put16(14, 0);
  std::memcpy(buffer.data() + 16, substitute.data(), name_bytes);
  DWORD returned = 0;
  const bool made =
      DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(folder);
  // Success of the call is not enough: the attribute is read back to see that the folder really
  // became a reparse point.
  return made && (GetFileAttributesW(at.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(WindowsPlatform, RefusesReparsePoints) {
  ScratchDir dir;
  dir.write("outside/keep.txt", "keep");
  if (!make_junction(dir / "x/junction", dir / "outside"))
    GTEST_SKIP() << "this system keeps no reparse points";
  // A junction is reported as a link, so the rules for links cover it too.
  EXPECT_EQ(stat_path(dir / "x/junction")->kind, ItemKind::Link);
  EXPECT_FALSE(Dir::open_no_follow(dir / "x/junction").has_value());
  const std::string_view through[] = {"junction", "keep.txt"};
  EXPECT_FALSE(open_file_below(dir / "x", through).has_value());

  Collection collection;
  SilentObserver silent;
  auto walked = collect_input(dir / "x", 0, "x", collection, silent);
  ASSERT_FALSE(walked.has_value());
  // The walk stops with an error that names the junction; it neither skips it nor packs what lies
  // behind it.
  EXPECT_EQ(walked.error().text(), "Ссылка: " + display(dir / "x\\junction"));

  {  // removing a temporary folder removes a junction inside it, not its target
    auto temp = temp_dir_in(dir.path());
    ASSERT_TRUE(temp.has_value());
    const fs::path inside = fs::path(dir.path()) / listing(dir.path()).front();
    ASSERT_TRUE(make_junction(inside / "j", dir / "outside"));
  }
  // Read after the block, when the temporary folder and the junction in it have been removed.
  EXPECT_EQ(testing::read_file(dir / "outside/keep.txt"), "keep");
}

TEST(WindowsPlatform, NamesThatDifferInCaseOnlyCollide) {
  ScratchDir dir;
  auto folder = Dir::open(dir.path());
  ASSERT_TRUE(folder->create_file("Report.txt").has_value());
  // create_file must make a new file, so it fails on an existing one, and the lookup ignores case.
  EXPECT_FALSE(folder->create_file("REPORT.TXT").has_value());
  EXPECT_TRUE(folder->exists("report.TXT").value());

  // The reader refuses such an archive before the file system is asked.
  fs::create_directory(dir / "T");
  const fs::path archive =
      dir.write("a.zelt", testing::v3_archive(Body(2).folder("Docs").folder("docs")));
  SilentObserver silent;
  auto extracted = extract(archive, dir / "T", silent);
  ASSERT_FALSE(extracted.has_value());
  EXPECT_EQ(extracted.error().text(), "Конфликт имён");
  // The conflict is found before anything is written, so the target folder stays empty.
  EXPECT_TRUE(fs::is_empty(dir / "T"));

  // The two inputs lie in different folders but would both stand at the top of the archive, where
  // their names differ in case only. The error gives the second name as it was written.
  dir.write("sub/REPORT.TXT", "");
  auto packed = pack({dir / "Report.txt", dir / "sub/REPORT.TXT"}, dir / "b.zelt",
                     CompressionLevel::Fast, silent);
  ASSERT_FALSE(packed.has_value());
  EXPECT_EQ(packed.error().text(), "Повтор имени: REPORT.TXT");
  // A refused pack leaves no archive behind.
  EXPECT_FALSE(fs::exists(dir / "b.zelt"));
}

// A name of exactly 32768 bytes in components of two-byte letters: 16k
// UTF-16 units, more than any path without the \\?\ form may hold.
std::string longest_name() {
  // 127 letters of two bytes: 254 bytes, but only 127 UTF-16 units, well within the 255 that a
  // component may have on NTFS.
  std::string component;
  while (component.size() < 254) component += "ж";
  // Stops at 128 components, which take 128 * 254 + 127 = 32639 bytes; one more would pass the
  // limit.
  std::string name = component;
  while (name.size() + 1 + component.size() < 32768) name += "/" + component;
  // 129 bytes remain: the slash and 64 letters fill them exactly. The one-byte "x" would make up
  // an odd remainder.
  std::string last = "/";
  while (name.size() + last.size() + 2 <= 32768) last += "ж";
  while (name.size() + last.size() < 32768) last += "x";
  return name + last;
}

TEST(WindowsPlatform, ExtractsTheLongestNameThroughExtendedPaths) {
  const std::string name = longest_name();
  ASSERT_EQ(name.size(), 32768u);
  // Every slash ends a folder that gets an entry of its own, and the file is the last: 128 + 1 =
  // 129 entries.
  Body body(static_cast<std::uint32_t>(std::count(name.begin(), name.end(), '/') + 1));
  // Going from left to right puts each parent folder before its children.
  for (std::size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    body.folder(name.substr(0, slash));
  }
  body.file(name, "deep", 1'000'000'000);
  ScratchDir dir;
  fs::create_directory(dir / "T");
  // The archive is named in the extended form already; the target is not.
  const fs::path archive = L"\\\\?\\" + dir.write("long.zelt", testing::v3_archive(body)).native();
  SilentObserver silent;
  auto report = extract(archive, dir / "T", silent);
  ASSERT_TRUE(report.has_value()) << report.error().text();

  auto folder = Dir::open(report->path);
  ASSERT_TRUE(folder.has_value());
  std::vector<std::string_view> components;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    // For the last component slash is npos, and substr cuts the huge count down to the end of the
    // name.
    components.push_back(std::string_view(name).substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Opened component by component, so the test itself needs no path of that length.
  auto file = open_file_below(report->path, components);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  // Larger than the 4 bytes expected, so surplus content would show in the count.
  std::uint8_t content[8];
  EXPECT_EQ(file->read_some(content).value(), 4u);
  // The archive holds 1'000'000'000 ns, which is one second.
  EXPECT_EQ(file->info()->modified, (FileTime{1, 0}));
}

TEST(WindowsPlatform, RenamesNeverReplace) {
  ScratchDir dir;
  dir.write("taken", "old");
  auto temp = temp_file_in(dir.path());
  ASSERT_TRUE(temp.has_value());
  const Status refused = temp->persist("taken");
  ASSERT_FALSE(refused.has_value());
  // The expected text is taken from the system, since its wording depends on the language of
  // Windows.
  const std::string exists = os_error(ERROR_ALREADY_EXISTS).text();
  EXPECT_EQ(refused.error(),
            EngineError::with_cause("failed to persist temporary file: " + exists, exists));
  EXPECT_EQ(testing::read_file(dir / "taken"), "old");

  auto folder = temp_dir_in(dir.path());
  ASSERT_TRUE(folder.has_value());
  // Even an empty folder must not be replaced. The error comes back bare here, without the prefix
  // used for files.
  fs::create_directory(dir / "x_ZELT");
  EXPECT_EQ(folder->persist("x_ZELT").error(), os_error(ERROR_ALREADY_EXISTS));
}

DWORD attributes_of(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

TEST(WindowsPlatform, TemporaryItemsAreHiddenUntilPersisted) {
  ScratchDir dir;
  auto temp = temp_file_in(dir.path());
  ASSERT_TRUE(temp.has_value());
  EXPECT_TRUE(attributes_of(dir / temp->name()) & FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(temp->persist("archive.zelt").has_value());
  // The attribute belongs to the file and would survive a rename, so persist has to clear it.
  EXPECT_FALSE(attributes_of(dir / "archive.zelt") & FILE_ATTRIBUTE_HIDDEN);

  auto folder = temp_dir_in(dir.path());
  ASSERT_TRUE(folder.has_value());
  const std::vector<std::string> names = listing(dir.path());
  ASSERT_EQ(names.size(), 2u);
  // The folder holds the finished archive and the temporary folder; whichever is not the archive
  // is the one wanted.
  const std::string& temporary = names[0] == "archive.zelt" ? names[1] : names[0];
  EXPECT_TRUE(attributes_of(dir / temporary) & FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(folder->persist("archive_ZELT").has_value());
  const DWORD persisted = attributes_of(dir / "archive_ZELT");
  EXPECT_TRUE(persisted & FILE_ATTRIBUTE_DIRECTORY);
  // A missing item yields attributes with all bits set, which would pass the folder check; this
  // line rules that out.
  EXPECT_FALSE(persisted & FILE_ATTRIBUTE_HIDDEN);
}

// True where the folder's file system keeps alternate data streams (Wine's
// keep none).
bool keeps_streams(const fs::path& folder) {
  // The flags belong to a volume and are asked for by its root, so the path is first cut down to
  // its mount point.
  wchar_t volume[MAX_PATH + 1];
  DWORD flags = 0;
  return GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1) &&
         GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

// Writes the item's Zone.Identifier stream.
bool write_zone_stream(const fs::path& item, std::string_view text) {
  // The stream is addressed by a colon after the item's name. The prefix turns off path
  // normalisation, so the item must be an absolute path with backslashes.
  HANDLE stream = CreateFileW((L"\\\\?\\" + item.native() + L":Zone.Identifier").c_str(),
                              GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (stream == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  // A short write counts as a failure, as a cut-off mark would spoil the comparison later.
  const bool written =
      WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
      put == text.size();
  CloseHandle(stream);
  return written;
}

TEST(WindowsPlatform, ExtractedFilesKeepTheArchivesMarkOfTheWeb) {
  ScratchDir dir;
  dir.write("in/a.txt", "a");
  dir.write("in/d/b.txt", "b");
  SilentObserver silent;
  ASSERT_TRUE(pack({dir / "in"}, dir / "a.zelt", CompressionLevel::Fast, silent).has_value());
  if (!keeps_streams(dir.path()))
    GTEST_SKIP() << "this file system keeps no alternate data streams";
  ASSERT_TRUE(write_zone_stream(dir / "a.zelt",
                                "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://h/a.zelt\r\n"));
  fs::create_directory(dir / "out");
  auto extracted = extract(dir / "a.zelt", dir / "out", silent);
  ASSERT_TRUE(extracted.has_value()) << extracted.error().text();
  // The mark must arrive byte for byte, including the HostUrl line, in files at both depths.
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://h/a.zelt\r\n";
  for (const char* file : {"in/a.txt", "in/d/b.txt"}) {
    EXPECT_EQ(read_zone_identifier(extracted->path / file).value(), mark) << file;
  }
  for (const fs::path& folder :
       {extracted->path, extracted->path / "in", extracted->path / "in/d"}) {
    // Folders carry no mark, the result folder included. A missing stream is an empty value, not
    // an error, so value() may be called.
    EXPECT_EQ(read_zone_identifier(folder).value(), std::nullopt) << folder;
  }
}

// Wine, whose renames through a handle go by the name the item was opened
// under, whatever has taken that name since.
bool renames_by_opening_name() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and that of Windows does not, so its presence tells the two
  // apart.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Another item takes the temporary name just before the final rename: the
// item held is renamed, wherever it was moved, and the other keeps its name.
TEST(WindowsPlatform, RenamesTheItemHeldNotTheName) {
  if (renames_by_opening_name()) GTEST_SKIP() << "this system renames by the opening name";
  ScratchDir dir;
  auto temp = temp_file_in(dir.path());
  ASSERT_TRUE(temp.has_value());
  ASSERT_TRUE(temp->file().write_all(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("ours"), 4)));
  const std::string file_name = temp->name();
  {
    // The hook lives in a block of its own, so it is gone before the folder is persisted under a
    // different one.
    const zelt::testing::BeforeFinalRename hook([&] {
      fs::rename(dir / file_name, dir / "moved");
      dir.write(file_name, "EVIL");
    });
    // The swap does not make persist fail here: the rename goes through the open handle, so the
    // new owner of the name does not matter.
    ASSERT_TRUE(temp->persist("archive.zelt"));
  }
  EXPECT_EQ(testing::read_file(dir / "archive.zelt"), "ours");
  EXPECT_EQ(testing::read_file(dir / file_name), "EVIL");

  auto folder = temp_dir_in(dir.path());
  ASSERT_TRUE(folder.has_value());
  ASSERT_TRUE(folder->dir().create_file("ours").has_value());
  std::string folder_name;
  // The swapped-in file still has its .tmp name, so it has to be left out of the search for the
  // folder.
  for (const std::string& name : listing(dir.path()))
    if (name.starts_with(".tmp") && name != file_name) folder_name = name;
  {
    const zelt::testing::BeforeFinalRename hook([&] {
      fs::rename(dir / folder_name, dir / "moved-folder");
      // An empty folder takes the name, and "ours" in the other one tells the two apart
      // afterwards.
      fs::create_directory(dir / folder_name);
    });
    ASSERT_TRUE(folder->persist("x_ZELT"));
  }
  EXPECT_EQ(listing(dir / "x_ZELT"), std::vector<std::string>{"ours"});
  EXPECT_TRUE(fs::is_empty(dir / folder_name));
  // The moved folder itself became x_ZELT, so nothing may remain under the name it was moved to.
  EXPECT_FALSE(fs::exists(dir / "moved-folder"));
}

TEST(WindowsPlatform, AnArchiveBeingReadCannotBeChanged) {
  ScratchDir dir;
  const fs::path archive = dir.write("a.zelt", "sealed");
  // The object has to stay open across the next call, as it is its share mode that keeps writers
  // out.
  auto reading = File::open_read(archive);
  ASSERT_TRUE(reading.has_value());
  // The writer itself shares everything, so a refusal can only come from what the reader allows.
  HANDLE writer = CreateFileW((L"\\\\?\\" + archive.native()).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  // Read at once, before CloseHandle or another call can change the thread's last error.
  const DWORD code = GetLastError();
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST(WindowsPlatform, RenameWaitsForAScannerToLetGo) {
  ScratchDir dir;
  auto temp = temp_file_in(dir.path());
  ASSERT_TRUE(temp.has_value());
  // Like a virus scanner: a handle that lets nobody delete or rename the file.
  HANDLE scanner =
      CreateFileW((L"\\\\?\\" + (dir.path() / temp->name()).native()).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
  // persist blocks this thread, so the handle is let go from another one after 250 ms. The test
  // passes only if persist keeps trying for at least that long.
  std::thread release([scanner] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    CloseHandle(scanner);
  });
  const Status persisted = temp->persist("archive.zelt");
  // Joined before the checks, because a thread still joinable at the end of its scope would end
  // the process.
  release.join();
  EXPECT_TRUE(persisted.has_value()) << persisted.error().text();
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"archive.zelt"});
}

TEST(WindowsPlatform, KeepsTimesAt100Nanoseconds) {
  ScratchDir dir;
  auto folder = Dir::open(dir.path());
  auto file = folder->create_file("t");
  ASSERT_TRUE(file->set_modified(1'234'567'890'123'456'789));
  // 123'456'789 ns hold 1'234'567 whole ticks of 100 ns; the remaining 89 ns are cut off, not
  // rounded. The time must read the same through the handle and by name.
  EXPECT_EQ(file->info()->modified, (FileTime{1'234'567'890, 123'456'700}));
  EXPECT_EQ(folder->stat("t")->modified, (FileTime{1'234'567'890, 123'456'700}));

  // 1.5 s before 1970: seconds below zero, the fraction counted upwards.
  ASSERT_TRUE(file->close());
  // File times count 100-ns ticks from 1601, and the first number is that count at 1970.
  // 15'000'000 ticks are 1.5 s.
  const std::uint64_t ticks = 116'444'736'000'000'000 - 15'000'000;
  const FILETIME early{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // Opened with no sharing at all, so the file had to be closed first.
  HANDLE handle = CreateFileW((dir / "t").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_TRUE(SetFileTime(handle, nullptr, nullptr, &early));
  CloseHandle(handle);
  // -1.5 s is -2 s plus 500'000'000 ns, which keeps the fraction from being negative.
  EXPECT_EQ(stat_path(dir / "t")->modified, (FileTime{-2, 500'000'000}));
}

TEST(WindowsPlatform, ListsUtf16NamesAndRefusesUnpairedSurrogates) {
  ScratchDir dir;
  dir.write("x/фото.jpg", "");
  auto names = Dir::open(dir / "x")->list();
  // The name is stored as UTF-16 and listed as UTF-8.
  EXPECT_EQ(*names, std::vector<std::string>{"фото.jpg"});

  // A high surrogate with no low one after it, which has no valid UTF-8 form.
  const fs::path unpaired = fs::path(dir / "x") / L"bad\xD800";
  std::ofstream(unpaired).put('x');
  names = Dir::open(dir / "x")->list();
  // The stream's success was not checked, so this finds out whether the file exists under exactly
  // that name.
  if (names->size() != 2 || !fs::exists(unpaired))
    GTEST_SKIP() << "this file system cannot hold the name";
  Collection collection;
  SilentObserver silent;
  auto walked = collect_input(dir / "x", 0, "x", collection, silent);
  ASSERT_FALSE(walked.has_value());
  // Six bytes: "bad" and the three UTF-8 bytes of U+FFFD, which stands in for the surrogate in
  // messages only.
  EXPECT_EQ(display(unpaired).substr(display(unpaired).size() - 6), "bad\uFFFD");
  // The walk fails instead of packing the replaced name, which would no longer lead to the file.
  EXPECT_EQ(walked.error().text(), "Имя не в UTF-8: " + display(unpaired));
}

TEST(WindowsPlatform, FinalComponentFollowsWindowsPathRules) {
  const std::pair<const wchar_t*, std::optional<std::string>> cases[] = {
      {L"C:\\", std::nullopt},
      {L"C:", std::nullopt},
      {L"\\\\server\\share", std::nullopt},
      {L"\\\\server\\share\\", std::nullopt},
      {L"\\\\?\\C:\\", std::nullopt},
      {L"\\\\?\\UNC\\server\\share\\dir", "dir"},
      {L"C:\\a\\photos\\.", "photos"},
      {L"photos\\", "photos"},
      {L"C:/a/photos", "photos"},
      {L"C:photos", "photos"},
      {L"C:\\a\\..", std::nullopt},
      {L"\\\\?\\C:\\фото", "фото"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(final_component(path), name) << display(path);
}

TEST(WindowsPlatform, SystemTextsAreTrimmed) {
  const std::string text = os_error(ERROR_FILE_NOT_FOUND).text();
  // Makes sure that a character stands before the suffix, or the index below would run past the
  // start.
  ASSERT_GT(text.size(), std::strlen(" (os error 2)"));
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  // System messages usually end in a line break, which must be cut before the code is added. Only
  // the ending is checked, as the wording depends on the language.
  const char before = text[text.size() - std::strlen(" (os error 2)") - 1];
  EXPECT_NE(before, '\n');
  EXPECT_NE(before, '\r');
  EXPECT_NE(before, ' ');
}

}  // namespace
}  // namespace zelt::platform
