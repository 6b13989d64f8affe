// What a running job shows and keeps beyond the window: its progress on the
// taskbar button (Windows), the machine kept from sleeping, and a signal
// when it ends while the window is not in front.
#pragma once

#include <memory>
#include <optional>

#include "state.hpp"

struct GLFWwindow;

namespace zelt::ui {

enum class TaskbarProgress { None, Normal, Paused, Error };

// The system's side, one implementation per system.
class SystemSignals {
 public:
  virtual ~SystemSignals() = default;
  // Asks the system not to sleep while `awake`; where it cannot, nothing.
  virtual void keep_awake(bool awake) = 0;
  virtual void show_progress(TaskbarProgress kind, float fraction) = 0;
  // Draws the user's eye to the window: its taskbar button flashes.
  virtual void attract_attention() = 0;
};

// The window's own: Windows' taskbar, execution state and flashing; on
// Linux the desktop's inhibition over D-Bus and the window's urgency hint.
// The window must outlive it.
std::unique_ptr<SystemSignals> make_system_signals(GLFWwindow* window);

// Follows the state after every frame and tells the system what changed.
// Ends any inhibition when destroyed.
class JobSignals {
 public:
  explicit JobSignals(std::unique_ptr<SystemSignals> system) : system_(std::move(system)) {}
  JobSignals(const JobSignals&) = delete;
  JobSignals& operator=(const JobSignals&) = delete;
  ~JobSignals();

  void after_frame(const AppState& state, bool window_in_front);
  // A system dialog opens or closes; a running job shows as paused meanwhile.
  void dialog_shown(bool shown);

 private:
  void show(TaskbarProgress kind, float fraction);

  std::unique_ptr<SystemSignals> system_;
  bool busy_ = false;
  bool dialog_ = false;
  TaskbarProgress shown_ = TaskbarProgress::None;
  float fraction_ = 0;
};

}  // namespace zelt::ui
