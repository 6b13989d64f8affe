// What Explorer and the shells read from zelt.exe and zelt.com without
// running them: the subsystem in the PE header, the version resource, the
// manifest and the icon. The files are those in the folder named by
// ZELT_PROGRAM_DIR, or in the current one (the build folder).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.hpp"
#include "texts.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

struct Executable {
  const char* name;
  WORD subsystem;
};

// Windows decides by the subsystem whether a started process gets a console: a CUI program does, a
// GUI program does not.
constexpr Executable EXECUTABLES[] = {
    {"zelt.exe", IMAGE_SUBSYSTEM_WINDOWS_GUI},
    {"zelt.com", IMAGE_SUBSYSTEM_WINDOWS_CUI},
};

// The wide lookup keeps folder names that the process's narrow code page could not represent.
fs::path program_path(const char* name) {
  const wchar_t* folder = _wgetenv(L"ZELT_PROGRAM_DIR");
  return (folder != nullptr ? fs::path(folder) : fs::current_path()) / name;
}

// Copies instead of casting the pointer, since an offset in the file need not be aligned for
// Number. A read that would pass the end yields zero, so a truncated file fails the comparisons
// and is not read out of bounds.
template <typename Number>
Number read_at(const std::string& bytes, std::size_t offset) {
  Number value{};
  if (offset + sizeof value <= bytes.size())
    std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

std::string narrow(const std::wstring& text) {
  // The first call has no output buffer and only returns the size needed. The length is passed
  // explicitly, so no terminator is counted or written; an empty text gives size 0 and an empty
  // string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

class ExecutableTest : public ::testing::TestWithParam<Executable> {};

TEST_P(ExecutableTest, HeaderNamesItsSubsystem) {
  const std::string bytes = testing::read_file(program_path(GetParam().name));
  ASSERT_EQ(bytes.substr(0, 2), "MZ");
  // The DOS header keeps the offset of the PE signature at 0x3C, and the later positions are
  // counted from it.
  const auto header = read_at<std::uint32_t>(bytes, 0x3C);
  // The explicit length keeps the two zero bytes, at which a string built from the bare literal
  // would stop.
  ASSERT_EQ(bytes.substr(header, 4), std::string("PE\0\0", 4));
  // The signature takes 4 bytes and the file header 20, so a signature at 0x80 puts the optional
  // header at 0x98. Machine and Magic are the first fields of their headers and need no further
  // offset.
  const std::size_t optional_header = header + 4 + sizeof(IMAGE_FILE_HEADER);
  EXPECT_EQ(read_at<std::uint16_t>(bytes, header + 4), IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(read_at<std::uint16_t>(bytes, optional_header), IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(
      read_at<std::uint16_t>(bytes, optional_header + offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem)),
      GetParam().subsystem);
}

TEST_P(ExecutableTest, VersionResourceNamesTheProduct) {
  const std::wstring path = program_path(GetParam().name).wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  // The pointers that VerQueryValueW hands out below point into this block, so it must outlive
  // them and they are never freed.
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionLS));
  // The numeric version is the first four numbers of the window's.
  EXPECT_EQ(std::string(ui::VERSION_TEXT).substr(0, numbers.size() + 1), numbers + ".");
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes: one pair of language and code page, two WORDs. A second translation
  // would fail here.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0419);  // Russian
  EXPECT_EQ(translation[1], 1200);    // UTF-16

  const auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT characters = 0;
    // The key is the translation pair above in hexadecimal: 0x0419, then 1200 as 04b0. A resource
    // in another language needs both changed together.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\041904b0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &characters))
      return std::string("(none)");
    return narrow(value);
  };
  EXPECT_EQ(text(L"ProductName"), "ZELT");
  EXPECT_EQ(text(L"FileDescription"), "Архиватор ZELT");
  EXPECT_EQ(text(L"ProductVersion"), ui::VERSION_TEXT);
  EXPECT_EQ(text(L"FileVersion"), ui::VERSION_TEXT);
  EXPECT_EQ(text(L"OriginalFilename"), GetParam().name);
}

// The resources as the loader and the shell look them up.
class LoadedResources {
 public:
  // These flags map the file for its resources only: its entry point does not run and its imports
  // are not loaded. A failed load leaves a null handle, so tests check loaded() before they look
  // anything up.
  explicit LoadedResources(const fs::path& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~LoadedResources() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // The destructor frees the handle, so a copy would free it twice.
  LoadedResources(const LoadedResources&) = delete;
  LoadedResources& operator=(const LoadedResources&) = delete;

  bool loaded() const { return module_ != nullptr; }
  std::string bytes(const wchar_t* name, const wchar_t* type) const {
    const HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    const HGLOBAL data = LoadResource(module_, found);
    // The resource memory belongs to the module; copying it lets the result outlive this object.
    return std::string(static_cast<const char*>(LockResource(data)),
                       SizeofResource(module_, found));
  }
  // The width of the image the system picks and decodes for `size`, 0 if none.
  int icon_width(const wchar_t* name, int size) const {
    const auto icon = static_cast<HICON>(LoadImageW(module_, name, IMAGE_ICON, size, size, 0));
    if (icon == nullptr) return 0;
    ICONINFO info{};
    BITMAP bitmap{};
    // GetIconInfo creates two bitmaps that the caller owns, apart from the icon, so all three are
    // released. If it fails, the zeroed bitmap makes the width 0.
    if (GetIconInfo(icon, &info)) {
      GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
    }
    DestroyIcon(icon);
    return bitmap.bmWidth;
  }

 private:
  HMODULE module_;
};

TEST_P(ExecutableTest, ManifestAsksForWhatTheProgramRelies) {
  const LoadedResources resources(program_path(GetParam().name));
  ASSERT_TRUE(resources.loaded());
  // ID 1 is where Windows looks for the manifest of an executable when it creates the process.
  const std::string manifest =
      resources.bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  // These are matched as raw text, so different spacing or attribute order in the manifest fails
  // even where the meaning is the same.
  for (const char* setting : {
           "<longPathAware "
           "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>",
           "<dpiAwareness "
           "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2</"
           "dpiAwareness>",
           "<activeCodePage "
           "xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>",
           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
           "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
       }) {
    EXPECT_NE(manifest.find(setting), std::string::npos) << setting;
  }
}

TEST_P(ExecutableTest, IconHoldsEverySizeFrom16To256) {
  const LoadedResources resources(program_path(GetParam().name));
  ASSERT_TRUE(resources.loaded());
  // A group icon: 6 bytes of header, then 14 bytes for each image.
  const std::string group = resources.bytes(L"GLFW_ICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_GE(group.size(), 6u);
  std::vector<int> sizes;
  // The bound skips an incomplete last entry. Nine images make 6 + 9 * 14 = 132 bytes.
  for (std::size_t entry = 6; entry + 14 <= group.size(); entry += 14) {
    // The width is a single byte, in which 256 does not fit and is stored as 0. Without the
    // unsigned cast, 128 would come out as -128 where char is signed.
    const int width = static_cast<unsigned char>(group[entry]);
    sizes.push_back(width == 0 ? 256 : width);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 128, 256}));
  // The group only lists the images; this loads one at each listed size.
  for (const int size : sizes) EXPECT_EQ(resources.icon_width(L"GLFW_ICON", size), size) << size;
}

// Dropping the five characters of "zelt." leaves "exe" and "com", as a test name may not contain a
// dot. A program added to the table needs a name that stays valid and unique after this cut.
INSTANTIATE_TEST_SUITE_P(BothPrograms, ExecutableTest, ::testing::ValuesIn(EXECUTABLES),
                         [](const auto& info) { return std::string(info.param.name).substr(5); });

}  // namespace
}  // namespace zelt
