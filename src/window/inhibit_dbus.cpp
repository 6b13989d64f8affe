// The job's signals on Linux: the machine kept from sleeping through the
// desktop's D-Bus interfaces, the first of them that answers: the desktop
// portal's Inhibit, the session's ScreenSaver, then logind's delay lock on
// the system bus. Where none is there the job runs without. The end of a
// job sets the window's urgency hint; there is no taskbar progress.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <GLFW/glfw3.h>

#include "job_signals.hpp"

namespace zelt::ui {
namespace {

// A call that takes longer leaves the machine uninhibited rather than the
// window stalled.
constexpr int CALL_TIMEOUT_MS = 1000;
// The portal's flags: suspend and idle.
constexpr guint32 PORTAL_SUSPEND_AND_IDLE = 4 | 8;
constexpr const char* REASON = "Идёт операция с архивом";

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, Unref>;

// The session bus only where one is running: GLib would otherwise launch
// a bus of its own.
Connection session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code failure;
  const bool running = (address != nullptr && *address != '\0') ||
                       (runtime != nullptr &&
                        std::filesystem::exists(std::filesystem::path(runtime) / "bus", failure));
  if (!running) return nullptr;
  return Connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
}

Connection system_bus() {
  std::error_code failure;
  if (!std::filesystem::exists("/run/dbus/system_bus_socket", failure) &&
      std::getenv("DBUS_SYSTEM_BUS_ADDRESS") == nullptr) {
    return nullptr;
  }
  return Connection(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
}

// The reply of a call, or none when it failed for any reason.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
               const char* method, GVariant* parameters, const char* reply_type) {
  if (bus == nullptr) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  return g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
                                     G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     CALL_TIMEOUT_MS, nullptr, nullptr);
}

class DbusSignals final : public SystemSignals {
 public:
  explicit DbusSignals(GLFWwindow* window) : window_(window) {}
  DbusSignals(const DbusSignals&) = delete;
  DbusSignals& operator=(const DbusSignals&) = delete;
  ~DbusSignals() override { release(); }

  void keep_awake(bool awake) override {
    release();
    if (!awake) return;
    if (!session_checked_) {
      session_ = session_bus();
      session_checked_ = true;
    }
    if (inhibit_through_portal() || inhibit_through_screensaver()) return;
    if (!system_checked_) {
      system_ = system_bus();
      system_checked_ = true;
    }
    inhibit_through_logind();
  }

  void show_progress(TaskbarProgress, float) override {}

  void attract_attention() override {
    if (window_ != nullptr) glfwRequestWindowAttention(window_);
  }

 private:
  bool inhibit_through_portal() {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(REASON));
    GVariant* reply =
        call(session_.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
             "org.freedesktop.portal.Inhibit", "Inhibit",
             g_variant_new("(sua{sv})", "", PORTAL_SUSPEND_AND_IDLE, &options), "(o)");
    if (reply == nullptr) return false;
    const char* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    portal_request_ = handle;
    g_variant_unref(reply);
    return true;
  }

  bool inhibit_through_screensaver() {
    GVariant* reply = call(session_.get(), "org.freedesktop.ScreenSaver",
                           "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
                           g_variant_new("(ss)", "ZELT", REASON), "(u)");
    if (reply == nullptr) return false;
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    screensaver_cookie_ = cookie;
    g_variant_unref(reply);
    return true;
  }

  // The lock holds while its descriptor is open.
  void inhibit_through_logind() {
    if (system_ == nullptr) return;
    GUnixFDList* descriptors = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        system_.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", "ZELT", REASON, "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, &descriptors, nullptr, nullptr);
    if (reply != nullptr) {
      gint32 index = 0;
      g_variant_get(reply, "(h)", &index);
      if (descriptors != nullptr) login_lock_ = g_unix_fd_list_get(descriptors, index, nullptr);
      g_variant_unref(reply);
    }
    if (descriptors != nullptr) g_object_unref(descriptors);
  }

  void release() {
    if (!portal_request_.empty()) {
      if (GVariant* reply =
              call(session_.get(), "org.freedesktop.portal.Desktop", portal_request_.c_str(),
                   "org.freedesktop.portal.Request", "Close", nullptr, "()")) {
        g_variant_unref(reply);
      }
      portal_request_.clear();
    }
    if (screensaver_cookie_) {
      if (GVariant* reply = call(session_.get(), "org.freedesktop.ScreenSaver",
                                 "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                 "UnInhibit", g_variant_new("(u)", *screensaver_cookie_), "()")) {
        g_variant_unref(reply);
      }
      screensaver_cookie_.reset();
    }
    if (login_lock_ >= 0) close(std::exchange(login_lock_, -1));
  }

  GLFWwindow* window_;
  Connection session_;
  Connection system_;
  bool session_checked_ = false;
  bool system_checked_ = false;
  std::string portal_request_;  // the portal's handle of the inhibition
  std::optional<guint32> screensaver_cookie_;
  int login_lock_ = -1;
};

}  // namespace

std::unique_ptr<SystemSignals> make_system_signals(GLFWwindow* window) {
  return std::make_unique<DbusSignals>(window);
}

}  // namespace zelt::ui
