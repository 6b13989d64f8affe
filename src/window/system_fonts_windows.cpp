// Windows: the fonts of the system's font folder, the faces that Windows
// itself falls back to for other scripts asked first.
#include <windows.h>

#include "system_fonts.hpp"

namespace zelt::ui {
namespace {

std::filesystem::path font_folder() {
  wchar_t windows[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::filesystem::path(std::wstring(windows, length)) / L"Fonts";
}

}  // namespace

std::unique_ptr<SystemFonts> make_system_fonts() {
  return make_folder_fonts(
      font_folder(), {"segoeui.ttf", "seguisym.ttf", "seguiemj.ttf", "msyh.ttc", "yugothm.ttc",
                      "meiryo.ttc", "msgothic.ttc", "malgun.ttf", "msjh.ttc", "simsun.ttc",
                      "nirmala.ttf", "ebrima.ttf", "leelawui.ttf", "gadugi.ttf", "mmrtext.ttf",
                      "himalaya.ttf", "arial.ttf", "tahoma.ttf", "arialuni.ttf"});
}

}  // namespace zelt::ui
