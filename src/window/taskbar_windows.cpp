// The job's signals on Windows: the taskbar button's progress through
// ITaskbarList3, SetThreadExecutionState for the length of the job, and
// FlashWindowEx at its end.
#include <windows.h>
#include <shobjidl.h>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "job_signals.hpp"

namespace zelt::ui {
namespace {

constexpr ULONGLONG PROGRESS_STEPS = 1000;

TBPFLAG flag_of(TaskbarProgress kind) {
  switch (kind) {
    case TaskbarProgress::None: return TBPF_NOPROGRESS;
    case TaskbarProgress::Normal: return TBPF_NORMAL;
    case TaskbarProgress::Paused: return TBPF_PAUSED;
    case TaskbarProgress::Error: return TBPF_ERROR;
  }
  return TBPF_NOPROGRESS;
}

class WindowsSignals final : public SystemSignals {
 public:
  explicit WindowsSignals(HWND window) : window_(window) {
    // The window thread's COM, kept for the taskbar object's life; where
    // COM is there in another mode already, the object works all the same.
    com_started_ =
        SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    ITaskbarList3* taskbar = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&taskbar)))) {
      if (SUCCEEDED(taskbar->HrInit())) {
        taskbar_ = taskbar;
      } else {
        taskbar->Release();
      }
    }
  }
  WindowsSignals(const WindowsSignals&) = delete;
  WindowsSignals& operator=(const WindowsSignals&) = delete;
  ~WindowsSignals() override {
    if (taskbar_ != nullptr) taskbar_->Release();
    if (com_started_) CoUninitialize();
  }

  // The state belongs to this thread, the window's, which runs the job's
  // whole length.
  void keep_awake(bool awake) override {
    SetThreadExecutionState(awake ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
  }

  // Without an Explorer taskbar (another shell, Wine) nothing is shown.
  void show_progress(TaskbarProgress kind, float fraction) override {
    if (taskbar_ == nullptr || window_ == nullptr) return;
    taskbar_->SetProgressState(window_, flag_of(kind));
    if (kind != TaskbarProgress::None) {
      const auto done = static_cast<ULONGLONG>(fraction * static_cast<float>(PROGRESS_STEPS));
      taskbar_->SetProgressValue(window_, done, PROGRESS_STEPS);
    }
  }

  // Flashes until the window comes to the front.
  void attract_attention() override {
    if (window_ == nullptr) return;
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window_;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
  }

 private:
  HWND window_;
  bool com_started_ = false;
  ITaskbarList3* taskbar_ = nullptr;
};

}  // namespace

std::unique_ptr<SystemSignals> make_system_signals(GLFWwindow* window) {
  return std::make_unique<WindowsSignals>(window != nullptr ? glfwGetWin32Window(window) : nullptr);
}

}  // namespace zelt::ui
