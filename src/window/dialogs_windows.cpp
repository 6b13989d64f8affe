// The system's common item dialogs (IFileOpenDialog, IFileSaveDialog),
// owned by the window, its message box and its shell's folder view.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "dialogs.hpp"
#include "zelt/engine.hpp"
#include "zelt/text.hpp"
#include "paths.hpp"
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

// Our title, and the start folder when there is one.
void prepare(IFileDialog& dialog, FILEOPENDIALOGOPTIONS more, std::string_view title,
             const OsPath& start_folder) {
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.GetOptions(&options);
  dialog.SetOptions((options & ~FOS_OVERWRITEPROMPT) | FOS_FORCEFILESYSTEM | more);
  dialog.SetTitle(to_wide(title).c_str());
  std::error_code error;
  if (start_folder.empty() || !std::filesystem::is_directory(start_folder, error)) return;
  IShellItem* folder = nullptr;
  if (FAILED(SHCreateItemFromParsingName(start_folder.c_str(), nullptr, IID_PPV_ARGS(&folder))))
    return;
  const ComPtr<IShellItem> owned(folder);
  dialog.SetFolder(folder);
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

// Refuses, in the save dialog, a name whose archive (".zelt" added) exists
// already: says so above the dialog and keeps it open. Lives on the stack
// for the length of one dialog, which holds it only meanwhile.
class RefuseTakenNames final : public IFileDialogEvents {
 public:
  IFACEMETHODIMP QueryInterface(REFIID id, void** object) override {
    if (id == IID_IUnknown || id == IID_IFileDialogEvents) {
      *object = static_cast<IFileDialogEvents*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  IFACEMETHODIMP_(ULONG) AddRef() override { return 2; }
  IFACEMETHODIMP_(ULONG) Release() override { return 1; }

  IFACEMETHODIMP OnFileOk(IFileDialog* dialog) override {
    IShellItem* item = nullptr;
    if (FAILED(dialog->GetResult(&item))) return S_OK;
    const ComPtr<IShellItem> owned(item);
    const std::optional<OsPath> chosen = path_of(*item);
    if (!chosen) return S_OK;
    std::error_code error;
    if (!std::filesystem::exists(
            std::filesystem::symlink_status(with_zelt_extension(*chosen), error)))
      return S_OK;
    HWND shown = nullptr;
    IOleWindow* window = nullptr;
    if (SUCCEEDED(dialog->QueryInterface(IID_PPV_ARGS(&window)))) {
      window->GetWindow(&shown);
      window->Release();
    }
    MessageBoxW(shown, to_wide(ARCHIVE_EXISTS_TEXT).c_str(), to_wide(SAVE_ARCHIVE_TITLE).c_str(),
                MB_OK | MB_ICONWARNING);
    return S_FALSE;
  }
  IFACEMETHODIMP OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  IFACEMETHODIMP OnFolderChange(IFileDialog*) override { return S_OK; }
  IFACEMETHODIMP OnSelectionChange(IFileDialog*) override { return S_OK; }
  IFACEMETHODIMP OnShareViolation(IFileDialog*, IShellItem*,
                                  FDE_SHAREVIOLATION_RESPONSE*) override {
    return S_OK;
  }
  IFACEMETHODIMP OnTypeChange(IFileDialog*) override { return S_OK; }
  IFACEMETHODIMP OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override {
    return S_OK;
  }
};

// Each dialog disables its owner while it is shown, which makes it modal,
// and runs the thread's message loop meanwhile: the owner goes on handling
// its messages (painting among them) and takes no input. The owner window
// must outlive it.
class WindowsDialogs final : public Dialogs {
 public:
  explicit WindowsDialogs(HWND owner) : owner_(owner) {}

  std::vector<OsPath> open_files(const OsPath& start_folder) override {
    ComScope com;
    auto dialog = make_dialog<IFileOpenDialog>(CLSID_FileOpenDialog);
    if (!dialog) return {};
    prepare(*dialog, FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST, ADD_FILES_TITLE, start_folder);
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

  std::optional<OsPath> open_archive(const OsPath& start_folder) override {
    ComScope com;
    auto dialog = make_dialog<IFileOpenDialog>(CLSID_FileOpenDialog);
    if (!dialog) return std::nullopt;
    prepare(*dialog, FOS_FILEMUSTEXIST, OPEN_ARCHIVE_TITLE, start_folder);
    set_archive_filter(*dialog);
    return single_result(*dialog, owner_);
  }

  std::optional<OsPath> pick_folder(std::string_view title, const OsPath& start_folder) override {
    ComScope com;
    auto dialog = make_dialog<IFileOpenDialog>(CLSID_FileOpenDialog);
    if (!dialog) return std::nullopt;
    prepare(*dialog, FOS_PICKFOLDERS, title, start_folder);
    return single_result(*dialog, owner_);
  }

  std::optional<OsPath> save_archive(std::string_view default_name,
                                     const OsPath& start_folder) override {
    ComScope com;
    auto dialog = make_dialog<IFileSaveDialog>(CLSID_FileSaveDialog);
    if (!dialog) return std::nullopt;
    prepare(*dialog, 0, SAVE_ARCHIVE_TITLE, start_folder);
    set_archive_filter(*dialog);
    dialog->SetFileName(to_wide(default_name).c_str());
    RefuseTakenNames refusal;
    DWORD cookie = 0;
    const bool advised = SUCCEEDED(dialog->Advise(&refusal, &cookie));
    std::optional<OsPath> chosen = single_result(*dialog, owner_);
    if (advised) dialog->Unadvise(cookie);
    if (!chosen) return std::nullopt;
    return with_zelt_extension(std::move(*chosen));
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
