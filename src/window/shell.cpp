// The window shell: a GLFW window with an OpenGL 3 context, Dear ImGui on
// top, and frames drawn only when input or a job asks for them, until the
// screen has settled. Everything below the shell measures in points; the
// window has as many pixels per point as its monitor's content scale.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "dialogs.hpp"
#include "engine_operation.hpp"
#include "fit.hpp"
#include "fonts.hpp"
#include "frame.hpp"
#include "icon.hpp"
#include "job.hpp"
#include "job_mode.hpp"
#include "job_signals.hpp"
#include "keyboard.hpp"
#include "kit.hpp"
#include "texts.hpp"
#include "window.hpp"

namespace zelt::ui {
namespace {

constexpr int INITIAL_WIDTH = 976;
constexpr int INITIAL_HEIGHT = 700;
constexpr int MINIMUM_WIDTH = 840;
constexpr int MINIMUM_HEIGHT = 610;

// The window's X11 class and instance name, the program's name.
constexpr const char* X11_CLASS = "zelt";

// The least OpenGL the renderer runs on.
constexpr int OPENGL_MAJOR = 3;
constexpr int OPENGL_MINOR = 0;

std::string last_glfw_error() {
  const char* description = nullptr;
  const int code = glfwGetError(&description);
  std::string text = description != nullptr ? description : "";
  if (code == GLFW_VERSION_UNAVAILABLE || code == GLFW_API_UNAVAILABLE) {
    text = std::string(NO_OPENGL_TEXT) + (text.empty() ? "" : " (" + text + ")") +
           std::string(COMMAND_LINE_HINT_TEXT);
  }
  return text;
}

class GlfwLibrary {
 public:
  GlfwLibrary() : ready_(glfwInit() == GLFW_TRUE) {}
  GlfwLibrary(const GlfwLibrary&) = delete;
  GlfwLibrary& operator=(const GlfwLibrary&) = delete;
  ~GlfwLibrary() {
    if (ready_) glfwTerminate();
  }
  bool ready() const { return ready_; }

 private:
  bool ready_;
};

struct WindowDestroyer {
  void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};
using WindowHandle = std::unique_ptr<GLFWwindow, WindowDestroyer>;

// The last frame's picture, kept to repaint the window while a system
// dialog is open and no frame can be drawn: the frame that opened the
// dialog is only half built.
class LastPicture {
 public:
  LastPicture() = default;
  LastPicture(const LastPicture&) = delete;
  LastPicture& operator=(const LastPicture&) = delete;
  ~LastPicture() { clear(); }

  void keep(const ImDrawData& data) {
    clear();
    for (int i = 0; i < data.CmdListsCount; ++i) lists_.push_back(data.CmdLists[i]->CloneOutput());
    data_ = data;
    data_.CmdLists = lists_.data();
  }
  // After the font atlas has been made again the picture's glyphs point to
  // nothing: the page's background alone is repainted then.
  void clear() {
    for (ImDrawList* list : lists_) IM_DELETE(list);
    lists_.clear();
    data_ = ImDrawData();
  }
  const ImDrawData& data() const { return data_; }

 private:
  std::vector<ImDrawList*> lists_;  // owned
  ImDrawData data_;
};

// What the window's callbacks leave for the next frame.
struct WindowEvents {
  FrameInput input;
  std::optional<float> new_scale;  // the content scale the window moved to
  LastPicture last_picture;
  bool dialog_open = false;
};

WindowEvents& pending_events(GLFWwindow* window) {
  return *static_cast<WindowEvents*>(glfwGetWindowUserPointer(window));
}

FrameInput& pending_input(GLFWwindow* window) { return pending_events(window).input; }

// Pixels per point: the content scale of the window's monitor.
float content_scale(GLFWwindow* window) {
  float x = 1;
  float y = 1;
  glfwGetWindowContentScale(window, &x, &y);
  return x > 0 ? x : 1;
}

// Pixels per screen coordinate: 1 on X11 and Windows, more where the
// system measures windows in points of its own.
float pixels_per_coordinate(GLFWwindow* window) {
  int width = 0;
  int height = 0;
  int pixels = 0;
  glfwGetWindowSize(window, &width, &height);
  glfwGetFramebufferSize(window, &pixels, &height);
  return width > 0 && pixels > 0 ? static_cast<float>(pixels) / static_cast<float>(width) : 1;
}

// The window's least size in screen coordinates at a content scale.
std::pair<int, int> minimum_size(GLFWwindow* window, float scale) {
  const float coordinates_per_point = scale / pixels_per_coordinate(window);
  return {static_cast<int>(std::ceil(MINIMUM_WIDTH * coordinates_per_point)),
          static_cast<int>(std::ceil(MINIMUM_HEIGHT * coordinates_per_point))};
}

void limit_size(GLFWwindow* window, float scale) {
  const auto [width, height] = minimum_size(window, scale);
  glfwSetWindowSizeLimits(window, width, height, GLFW_DONT_CARE, GLFW_DONT_CARE);
}

// Every size at once: the system shows the nearest one where it wants the
// icon, instead of scaling a single one.
void set_window_icon(GLFWwindow* window) {
  std::vector<std::vector<std::uint8_t>> pixels;
  std::vector<GLFWimage> images;
  for (const int size : WINDOW_ICON_SIZES) pixels.push_back(make_window_icon(size));
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    images.push_back({WINDOW_ICON_SIZES[i], WINDOW_ICON_SIZES[i], pixels[i].data()});
  }
  glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
}

// The first window in the primary monitor's work area, where the system's
// taskbar or panels cover nothing of it. Frame sizes are known before the
// window is shown: GLFW asks the window manager for them.
void fit_to_work_area(GLFWwindow* window, float scale) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return;
  ScreenRect work_area;
  glfwGetMonitorWorkarea(monitor, &work_area.x, &work_area.y, &work_area.width, &work_area.height);
  if (work_area.width <= 0 || work_area.height <= 0) return;
  FrameExtents frame;
  glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
  int width = 0;
  int height = 0;
  glfwGetWindowSize(window, &width, &height);
  const auto [least_width, least_height] = minimum_size(window, scale);
  const ScreenRect placed = fit_window(width, height, least_width, least_height, frame, work_area);
  if (placed.width != width || placed.height != height) {
    glfwSetWindowSize(window, placed.width, placed.height);
  }
#ifdef _WIN32
  glfwSetWindowPos(window, placed.x, placed.y);
#else
  // An X11 window manager puts the frame, not the content, where the
  // window asks to be.
  glfwSetWindowPos(window, placed.x - frame.left, placed.y - frame.top);
#endif
}

void paint(GLFWwindow* window, const ImDrawData& data) {
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(PAGE_BG.r / 255.0f, PAGE_BG.g / 255.0f, PAGE_BG.b / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (data.CmdListsCount > 0) ImGui_ImplOpenGL3_RenderDrawData(const_cast<ImDrawData*>(&data));
  glfwSwapBuffers(window);
}

// Outside a dialog the frames that follow the damage repaint it.
void on_refresh(GLFWwindow* window) {
  WindowEvents& events = pending_events(window);
  if (events.dialog_open) paint(window, events.last_picture.data());
}

void on_content_scale(GLFWwindow* window, float x, float /*y*/) {
  if (x > 0) pending_events(window).new_scale = x;
}

#ifdef _WIN32
// Wine hands the size limits to no X window manager, which then lets the
// window shrink below them: such a size is undone at once. On Windows
// itself the limits hold and this never triggers.
void on_resize(GLFWwindow* window, int width, int height) {
  const auto [least_width, least_height] = minimum_size(window, content_scale(window));
  if (width < least_width || height < least_height) {
    glfwSetWindowSize(window, std::max(width, least_width), std::max(height, least_height));
  }
}
#endif

void on_drop(GLFWwindow* window, int count, const char** paths) {
  for (int i = 0; i < count; ++i) {
#ifdef _WIN32
    // GLFW hands over UTF-8 there, not the ANSI code page a plain string means.
    pending_input(window).dropped.emplace_back(
        std::u8string_view(reinterpret_cast<const char8_t*>(paths[i])));
#else
    pending_input(window).dropped.emplace_back(paths[i]);
#endif
  }
}

std::optional<Key> key_of(int glfw_key) {
  switch (glfw_key) {
    case GLFW_KEY_TAB: return Key::Tab;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: return Key::Enter;
    case GLFW_KEY_SPACE: return Key::Space;
    case GLFW_KEY_ESCAPE: return Key::Escape;
    case GLFW_KEY_DELETE: return Key::Delete;
    case GLFW_KEY_UP: return Key::Up;
    case GLFW_KEY_DOWN: return Key::Down;
    case GLFW_KEY_PAGE_UP: return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
    case GLFW_KEY_HOME: return Key::Home;
    case GLFW_KEY_END: return Key::End;
    case GLFW_KEY_LEFT: return Key::Left;
    case GLFW_KEY_RIGHT: return Key::Right;
    default: return std::nullopt;
  }
}

// Keys are queued as they come: a press and its release in one wake would
// leave no trace in the toolkit's key state.
void on_key(GLFWwindow* window, int glfw_key, int, int action, int mods) {
  if (action == GLFW_RELEASE) return;
  if (const std::optional<Key> key = key_of(glfw_key)) {
    pending_input(window).keys.push_back({*key, (mods & GLFW_MOD_SHIFT) != 0});
  }
}

// Every close request is refused here; the next frame closes the window
// itself when no job runs.
void on_close_request(GLFWwindow* window) {
  glfwSetWindowShouldClose(window, GLFW_FALSE);
  pending_input(window).close_requested = true;
}

WindowHandle open_window(WindowEvents& events) {
  const std::string title(WINDOW_TITLE);
  // Docks match the window to the desktop entry's StartupWMClass by it.
  glfwWindowHintString(GLFW_X11_CLASS_NAME, X11_CLASS);
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, X11_CLASS);
  // The initial size in points: GLFW multiplies it by the monitor's content
  // scale, and on Windows follows the window to a monitor of another scale.
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, OPENGL_MAJOR);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, OPENGL_MINOR);
  // Shown once the renderer is ready: a window that cannot draw never
  // appears behind the message box that says so.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  WindowHandle window(
      glfwCreateWindow(INITIAL_WIDTH, INITIAL_HEIGHT, title.c_str(), nullptr, nullptr));
  if (!window) return window;
  limit_size(window.get(), content_scale(window.get()));
  fit_to_work_area(window.get(), content_scale(window.get()));
  set_window_icon(window.get());
  // Ours first: the toolkit's backend chains to callbacks already installed.
  glfwSetWindowUserPointer(window.get(), &events);
  glfwSetDropCallback(window.get(), on_drop);
  glfwSetKeyCallback(window.get(), on_key);
  glfwSetWindowCloseCallback(window.get(), on_close_request);
  glfwSetWindowContentScaleCallback(window.get(), on_content_scale);
  glfwSetWindowRefreshCallback(window.get(), on_refresh);
#ifdef _WIN32
  glfwSetWindowSizeCallback(window.get(), on_resize);
#endif
  glfwMakeContextCurrent(window.get());
  return window;
}

// The toolkit's context, the window's fonts and the two backends, shut
// down in reverse order. The window must outlive it. The renderer may fail
// to start (its OpenGL functions not found, its shaders refused); then the
// session is not ready and draws nothing.
class ToolkitSession {
 public:
  explicit ToolkitSession(GLFWwindow* window) : window_(window) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing survives a restart
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    fonts_.emplace(io, content_scale(window), make_system_fonts());
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    renderer_ready_ = ImGui_ImplOpenGL3_Init();
  }
  ToolkitSession(const ToolkitSession&) = delete;
  ToolkitSession& operator=(const ToolkitSession&) = delete;
  ~ToolkitSession() {
    if (renderer_ready_) ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    fonts_.reset();
    ImGui::DestroyContext();
  }

  bool ready() const { return renderer_ready_; }
  float scale() const { return fonts_->scale(); }

  // Fonts and size limits for a monitor of another content scale.
  void rescale(float scale) {
    if (scale == fonts_->scale()) return;
    fonts_->set_scale(scale);
    limit_size(window_, scale);
    upload_atlas();
  }

  // True when glyphs were added, to be shown by another frame.
  bool add_requested_glyphs() {
    if (!fonts_->add_requested_glyphs()) return false;
    upload_atlas();
    return true;
  }

 private:
  void upload_atlas() {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    pending_events(window_).last_picture.clear();
  }

  GLFWwindow* window_;  // outlives the session
  std::optional<WindowFonts> fonts_;
  bool renderer_ready_ = false;
};

// The backend measures in screen coordinates; the frame gets points, and the
// renderer as many pixels per point as the content scale.
void measure_in_points(float scale) {
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 pixels_per_coordinate = io.DisplayFramebufferScale;
  io.DisplaySize = {io.DisplaySize.x * pixels_per_coordinate.x / scale,
                    io.DisplaySize.y * pixels_per_coordinate.y / scale};
  if (io.MousePos.x != -FLT_MAX) {
    io.MousePos = {io.MousePos.x * pixels_per_coordinate.x / scale,
                   io.MousePos.y * pixels_per_coordinate.y / scale};
  }
  io.DisplayFramebufferScale = {scale, scale};
}

void render(GLFWwindow* window) {
  ImGui::Render();
  paint(window, *ImGui::GetDrawData());
  pending_events(window).last_picture.keep(*ImGui::GetDrawData());
}

// Returns true when the window is to close.
bool draw_frame(GLFWwindow* window, float scale, AppState& state, FrameInput& input,
                ShellServices& services) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  measure_in_points(scale);
  ImGui::NewFrame();
  const bool close = run_frame(state, take_frame_input(input), services);
  render(window);
  return close;
}

// The system dialogs, modal to the window. While one is open the window
// handles its own events (the window manager's ping, exposure, resizing)
// and repaints the last frame's picture; what reached it as input is
// dropped as the dialog closes, and none of it acts. The window and its
// events must outlive it.
class ModalDialogs final : public Dialogs {
 public:
  ModalDialogs(GLFWwindow* window, WindowEvents& events, JobSignals& signals)
      : system_(make_system_dialogs(window, [] { glfwWaitEventsTimeout(0.02); })),
        events_(events),
        input_(events.input),
        signals_(signals) {}
  std::vector<OsPath> open_files(const OsPath& start_folder) override {
    return shown([&] { return system_->open_files(start_folder); });
  }
  std::optional<OsPath> open_archive(const OsPath& start_folder) override {
    return shown([&] { return system_->open_archive(start_folder); });
  }
  std::optional<OsPath> pick_folder(std::string_view title, const OsPath& start_folder) override {
    return shown([&] { return system_->pick_folder(title, start_folder); });
  }
  std::optional<OsPath> save_archive(std::string_view default_name,
                                     const OsPath& start_folder) override {
    return shown([&] { return system_->save_archive(default_name, start_folder); });
  }

 private:
  // The window repaints its last picture while the dialog is shown (the
  // waits between the dialog's events are short, so that those are not
  // kept waiting).
  template <typename Dialog>
  std::invoke_result_t<Dialog> shown(const Dialog& dialog) {
    events_.dialog_open = true;
    signals_.dialog_shown(true);
    auto answer = dialog();
    signals_.dialog_shown(false);
    events_.dialog_open = false;
    glfwPollEvents();
    input_.keys.clear();
    input_.dropped.clear();
    ImGui::GetIO().MouseWheel = 0;
    ImGui::GetIO().MouseWheelH = 0;
    ignore_presses_after_dialog();
    return answer;
  }

  std::unique_ptr<Dialogs> system_;
  WindowEvents& events_;
  FrameInput& input_;
  JobSignals& signals_;
};

void run_frames(GLFWwindow* window, ToolkitSession& toolkit, WindowEvents& events, AppState& state,
                const RedrawSource& redraw) {
  JobSignals signals(make_system_signals(window));
  ModalDialogs dialogs(window, events, signals);
  ShellServices services{dialogs, redraw.request(), run_engine_operation, show_in_file_manager};
  FrameSettling settling;
  while (true) {
    if (const std::optional<float> scale = std::exchange(events.new_scale, std::nullopt)) {
      toolkit.rescale(*scale);
    }
    bool another = true;
    while (another) {
      const bool took_input = !events.input.empty();
      if (draw_frame(window, toolkit.scale(), state, events.input, services)) return;
      signals.after_frame(state, glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE);
      another = settling.another_frame(took_input, !events.input.empty());
    }
    // Characters new to the atlas were drawn as blanks: draw them now.
    if (toolkit.add_requested_glyphs()) continue;
    if (const std::optional<float> due = seconds_until_tooltip()) {
      glfwWaitEventsTimeout(*due);
    } else {
      glfwWaitEvents();
    }
  }
}

void report_no_window(const std::string& description) {
  if (!show_message_box(description)) std::fprintf(stderr, "%s\n", description.c_str());
}

// The state of a job's window, or nothing after a usage error or once the
// items went to another process's job; `status` is then the exit status.
std::optional<AppState> prepare_job(const std::vector<OsPath>& args, int& status) {
  Result<JobRequest> request = parse_job_request(args);
  status = 1;
  if (!request) {
    report_no_window("Usage: zelt " + request.error().short_rendering());
    return std::nullopt;
  }
  if (request->kind == JobKind::Pack) {
    std::optional<std::vector<OsPath>> selection = gather_selection(std::move(request->paths));
    status = 0;
    if (!selection) return std::nullopt;
    request->paths = std::move(*selection);
  }
  return job_state(std::move(*request));
}

}  // namespace

int run_window(const std::vector<OsPath>& args) {
  std::optional<AppState> job;
  if (is_job_request(args)) {
    int status = 0;
    job = prepare_job(args, status);
    if (!job) return status;
  }
  WindowEvents events;  // outlives the window, whose callbacks fill it
  const GlfwLibrary glfw;
  const WindowHandle window = glfw.ready() ? open_window(events) : WindowHandle();
  if (!window) {
    // The job is done all the same; its outcome goes where the command
    // line's would, and into a message box where one can be shown.
    if (job) {
      const HeadlessOutcome outcome = run_job_without_window(*job);
      if (outcome.status == 0) {
        std::fprintf(stdout, "%s\n", outcome.text.c_str());
      } else {
        std::fprintf(stderr, "Error: %s\n", outcome.text.c_str());
      }
      std::fflush(nullptr);
      show_message_box(outcome.text);
      return outcome.status;
    }
    report_no_window(last_glfw_error());
    return 1;
  }
  ToolkitSession toolkit(window.get());
  if (!toolkit.ready()) {
    report_no_window(std::string(NO_OPENGL_TEXT) + std::string(COMMAND_LINE_HINT_TEXT));
    return 1;
  }
  glfwShowWindow(window.get());
  // Destroyed before the library ends, which a late request would touch.
  const RedrawSource redraw([] { glfwPostEmptyEvent(); });
  AppState state = job ? std::move(*job) : initial_state(args);
  run_frames(window.get(), toolkit, events, state, redraw);
  return state.job_mode ? job_exit_status(state) : 0;
}

}  // namespace zelt::ui
