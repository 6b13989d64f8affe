// The window shell: a GLFW window with an OpenGL 3 context, Dear ImGui on
// top, and frames drawn only when input or a job asks for them, until the
// screen has settled.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "dialogs.hpp"
#include "fonts.hpp"
#include "frame.hpp"
#include "icon.hpp"
#include "job.hpp"
#include "keyboard.hpp"
#include "kit.hpp"
#include "texts.hpp"
#include "ui.hpp"

namespace zelt::ui {
namespace {

constexpr int INITIAL_WIDTH = 976;
constexpr int INITIAL_HEIGHT = 700;
constexpr int MINIMUM_WIDTH = 840;
constexpr int MINIMUM_HEIGHT = 610;

std::string last_glfw_error() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? description : "";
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

FrameInput& pending_input(GLFWwindow* window) {
  return *static_cast<FrameInput*>(glfwGetWindowUserPointer(window));
}

void on_drop(GLFWwindow* window, int count, const char** paths) {
  for (int i = 0; i < count; ++i) {
#ifdef _WIN32
    // GLFW hands over UTF-8 there, not the ANSI code page a plain string means.
    pending_input(window).dropped.emplace_back(std::u8string_view(reinterpret_cast<const char8_t*>(paths[i])));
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

WindowHandle open_window(FrameInput& input) {
  const std::string title(WINDOW_TITLE);
  // The title is also the application's name, which X11 calls its class.
  glfwWindowHintString(GLFW_X11_CLASS_NAME, title.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, title.c_str());
  WindowHandle window(glfwCreateWindow(INITIAL_WIDTH, INITIAL_HEIGHT, title.c_str(), nullptr, nullptr));
  if (!window) return window;
  glfwSetWindowSizeLimits(window.get(), MINIMUM_WIDTH, MINIMUM_HEIGHT, GLFW_DONT_CARE,
                          GLFW_DONT_CARE);
  std::vector<std::uint8_t> pixels = make_window_icon();
  const GLFWimage icon{ICON_SIZE, ICON_SIZE, pixels.data()};
  glfwSetWindowIcon(window.get(), 1, &icon);
  // Ours first: the toolkit's backend chains to callbacks already installed.
  glfwSetWindowUserPointer(window.get(), &input);
  glfwSetDropCallback(window.get(), on_drop);
  glfwSetKeyCallback(window.get(), on_key);
  glfwSetWindowCloseCallback(window.get(), on_close_request);
  glfwMakeContextCurrent(window.get());
  return window;
}

// The toolkit's context and its two backends, shut down in reverse order.
class ToolkitSession {
 public:
  explicit ToolkitSession(GLFWwindow* window) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing survives a restart
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    load_fonts(io);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init();
  }
  ToolkitSession(const ToolkitSession&) = delete;
  ToolkitSession& operator=(const ToolkitSession&) = delete;
  ~ToolkitSession() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
};

void render(GLFWwindow* window) {
  ImGui::Render();
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(PAGE_BG.r / 255.0f, PAGE_BG.g / 255.0f, PAGE_BG.b / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
}

// Returns true when the window is to close.
bool draw_frame(GLFWwindow* window, AppState& state, FrameInput& input, ShellServices& services) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  const bool close = run_frame(state, take_frame_input(input), services);
  render(window);
  return close;
}

// The system dialogs, modal to the window: what reached the window while
// one was open is taken in as it closes, and none of it acts. The window
// and the pending input must outlive it.
class ModalDialogs final : public Dialogs {
 public:
  ModalDialogs(GLFWwindow* window, FrameInput& input)
      : system_(make_system_dialogs(window)), input_(input) {}
  std::vector<OsPath> open_files() override { return after(system_->open_files()); }
  std::optional<OsPath> open_archive() override { return after(system_->open_archive()); }
  std::optional<OsPath> pick_folder(std::string_view title) override {
    return after(system_->pick_folder(title));
  }
  std::optional<OsPath> save_archive(std::string_view default_name) override {
    return after(system_->save_archive(default_name));
  }

 private:
  template <typename T>
  T after(T answer) {
    glfwPollEvents();
    input_.keys.clear();
    input_.dropped.clear();
    ignore_presses_after_dialog();
    return answer;
  }

  std::unique_ptr<Dialogs> system_;
  FrameInput& input_;
};

void run_frames(GLFWwindow* window, FrameInput& input, AppState& state,
                const RedrawSource& redraw) {
  ModalDialogs dialogs(window, input);
  ShellServices services{dialogs, redraw.request(), run_engine_operation, show_in_file_manager};
  FrameSettling settling;
  while (true) {
    bool another = true;
    while (another) {
      const bool took_input = !input.empty();
      if (draw_frame(window, state, input, services)) return;
      another = settling.another_frame(took_input, !input.empty());
    }
    glfwWaitEvents();
  }
}

void report_no_window(const std::string& description) {
  if (!show_message_box(description)) std::fprintf(stderr, "%s\n", description.c_str());
}

}  // namespace

int run_window(const std::vector<OsPath>& args) {
  FrameInput input;  // outlives the window, whose callbacks fill it
  const GlfwLibrary glfw;
  const WindowHandle window = glfw.ready() ? open_window(input) : WindowHandle();
  if (!window) {
    report_no_window(last_glfw_error());
    return 0;
  }
  const ToolkitSession toolkit(window.get());
  // Destroyed before the library ends, which a late request would touch.
  const RedrawSource redraw([] { glfwPostEmptyEvent(); });
  AppState state = initial_state(args);
  run_frames(window.get(), input, state, redraw);
  return 0;
}

}  // namespace zelt::ui
