// The system's common item dialogs (IFileOpenDialog, IFileSaveDialog),
// owned by the window, its message box and its shell's folder view.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

#include "dialogs.hpp"
#include "engine.hpp"
#include "texts.hpp"

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace zelt::ui {
namespace {

// Releases a COM interface.
struct Release {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <typename T>
using ComPtr = std::unique_ptr<T, Release>;

// COM for this thread for the length of one dialog; false when COM is there
// already in another mode, in which case the dialog works all the same.
class ComScope {
 public:
  ComScope()
      : started_(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (started_) CoUninitialize();
  }

 private:
  bool started_;
};

template <typename Dialog>
ComPtr<Dialog> make_dialog(const CLSID& kind) {
  Dialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
    return nullptr;
  return ComPtr<Dialog>(dialog);
}

void add_options(IFileDialog& dialog, FILEOPENDIALOGOPTIONS more) {
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.GetOptions(&options);
  dialog.SetOptions(options | FOS_FORCEFILESYSTEM | more);
}

// The "ZELT" filter: the extension in any letter case.
void set_archive_filter(IFileDialog& dialog) {
  static const std::wstring name = to_wide(ARCHIVE_FILTER_NAME);
  const COMDLG_FILTERSPEC filter{name.c_str(), L"*.zelt"};
  dialog.SetFileTypes(1, &filter);
  dialog.SetDefaultExtension(L"zelt");
}

std::optional<OsPath> path_of(IShellItem& item) {
  wchar_t* path = nullptr;
  if (FAILED(item.GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  OsPath chosen(path);
  CoTaskMemFree(path);
  return chosen;
}

// The one item a dialog returns after OK; nothing after cancel.
std::optional<OsPath> single_result(IFileDialog& dialog, HWND owner) {
  if (FAILED(dialog.Show(owner))) return std::nullopt;
  IShellItem* item = nullptr;
  if (FAILED(dialog.GetResult(&item))) return std::nullopt;
  const ComPtr<IShellItem> owned(item);
  return path_of(*item);
}

// Each dialog disables its owner while it is shown, which makes it modal.
// The owner window must outlive it.
class WindowsDialogs final : public Dialogs {
 public:
  explicit WindowsDialogs(HWND owner) : owner_(owner) {}

  std::vector<OsPath> open_files() override {
    ComScope com;
    auto dialog = make_dialog<IFileOpenDialog>(CLSID_FileOpenDialog);
    if (!dialog) return {};
    add_options(*dialog, FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST);
    if (FAILED(dialog->Show(owner_))) return {};
    IShellItemArray* items = nullptr;
    if (FAILED(dialog->GetResults(&items))) return {};
    const ComPtr<IShellItemArray> owned(items);
    DWORD count = 0;
    items->GetCount(&count);
    std::vector<OsPath> paths;
    for (DWORD i = 0; i < count; ++i) {
      IShellItem* item = nullptr;
      if (FAILED(items->GetItemAt(i, &item))) continue;
      const ComPtr<IShellItem> owned_item(item);
      if (auto path = path_of(*item)) paths.push_back(std::move(*path));
    }
    return paths;
  }

  std::optional<OsPath> open_archive() override {
    ComScope com;
    auto dialog = make_dialog<IFileOpenDialog>(CLSID_FileOpenDialog);
    if (!dialog) return std::nullopt;
    add_options(*dialog, FOS_FILEMUSTEXIST);
    set_archive_filter(*dialog);
    return single_result(*dialog, owner_);
  }

  std::optional<OsPath> pick_folder(std::string_view title) override {
    ComScope com;
    auto dialog = make_dialog<IFileOpenDialog>(CLSID_FileOpenDialog);
    if (!dialog) return std::nullopt;
    add_options(*dialog, FOS_PICKFOLDERS);
    if (!title.empty()) dialog->SetTitle(to_wide(title).c_str());
    return single_result(*dialog, owner_);
  }

  std::optional<OsPath> save_archive(std::string_view default_name) override {
    ComScope com;
    auto dialog = make_dialog<IFileSaveDialog>(CLSID_FileSaveDialog);
    if (!dialog) return std::nullopt;
    add_options(*dialog, FOS_OVERWRITEPROMPT);
    set_archive_filter(*dialog);
    dialog->SetFileName(to_wide(default_name).c_str());
    return single_result(*dialog, owner_);
  }

 private:
  HWND owner_;
};

}  // namespace

std::unique_ptr<Dialogs> make_system_dialogs(GLFWwindow* owner, std::function<void()>) {
  return std::make_unique<WindowsDialogs>(owner != nullptr ? glfwGetWin32Window(owner) : nullptr);
}

bool show_message_box(const std::string& text) {
  return MessageBoxW(nullptr, to_wide(text).c_str(), to_wide(MESSAGE_BOX_CAPTION).c_str(),
                     MB_OK | MB_ICONINFORMATION) != 0;
}

// Opens the item's folder in the shell with the item selected.
bool show_in_file_manager(const OsPath& item) {
  ComScope com;
  PIDLIST_ABSOLUTE list = ILCreateFromPathW(item.c_str());
  if (list == nullptr) return false;
  const HRESULT shown = SHOpenFolderAndSelectItems(list, 0, nullptr, 0);
  ILFree(list);
  return SUCCEEDED(shown);
}

}  // namespace zelt::ui
