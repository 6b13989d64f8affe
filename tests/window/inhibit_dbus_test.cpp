// The Linux inhibition against a stand-in screen saver on a private
// session bus, and quietly nothing without a bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "job_signals.hpp"

namespace zelt::ui {
namespace {

// GDBus checks incoming calls against this description before passing them on, so on_call sees
// only these two methods, with arguments of the types given here.
constexpr const char* SCREENSAVER_XML =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
    "</interface></node>";
// Handed out by Inhibit. "UnInhibit 7" in the record therefore shows that the client gave back the
// very cookie it received.
constexpr guint32 COOKIE = 7;

// Owns org.freedesktop.ScreenSaver on the bus and records the calls, on a
// thread with its own main loop.
class FakeScreenSaver {
 public:
  // Everything up to the name request runs on the calling thread, so the bus has answered it
  // before the test makes its client. Only the dispatching of calls is left to the new thread.
  explicit FakeScreenSaver(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus delivers an object's method calls to the context that is the thread's default at
    // registration. Without this push they would wait on the global context, which no thread here
    // runs.
    g_main_context_push_thread_default(context_);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(SCREENSAVER_XML, nullptr);
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/ScreenSaver",
                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description.
    g_dbus_node_info_unref(node);
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.ScreenSaver", 0u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned != nullptr) g_variant_unref(owned);
    // Pushing a context also acquires it for the thread, so it is given up here before the new
    // thread pushes and runs it.
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  // The registration and the thread both hold this object's address, so it must stay where it is.
  FakeScreenSaver(const FakeScreenSaver&) = delete;
  FakeScreenSaver& operator=(const FakeScreenSaver&) = delete;
  ~FakeScreenSaver() {
    // Quit, join, then release: the thread uses the loop and the context until the join returns.
    g_main_loop_quit(loop_);
    thread_.join();
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  // Returns a copy made under the lock, since on_call appends on the other thread.
  std::vector<std::string> calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto& fake = *static_cast<FakeScreenSaver*>(self);
    const std::lock_guard lock(fake.mutex_);
    if (std::string(method) == "Inhibit") {
      const char* application = nullptr;
      const char* reason = nullptr;
      g_variant_get(parameters, "(&s&s)", &application, &reason);
      // The two strings are borrowed from `parameters`, so they are copied here. The record is
      // made before the reply is sent: a client that waits for the reply finds its call in
      // calls().
      fake.calls_.push_back(std::string("Inhibit ") + application + ": " + reason);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", COOKIE));
    } else {
      guint32 cookie = 0;
      g_variant_get(parameters, "(u)", &cookie);
      fake.calls_.push_back("UnInhibit " + std::to_string(cookie));
      // Null stands for an empty reply, as UnInhibit declares no result.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* connection_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The scopes set the order of the end: the signals go while the fake can still record their last
// call, and the fake leaves the bus before the daemon stops.
TEST(DbusInhibition, AJobHoldsTheScreenSaversInhibitionUntilItEnds) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Also puts the private daemon's address into DBUS_SESSION_BUS_ADDRESS, so session bus clients
  // made from here on connect to it.
  g_test_dbus_up(bus);
  {
    FakeScreenSaver screensaver(g_test_dbus_get_bus_address(bus));
    {
      const std::unique_ptr<SystemSignals> signals = make_system_signals(nullptr);
      signals->keep_awake(true);
      EXPECT_EQ(screensaver.calls(),
                std::vector<std::string>{"Inhibit ZELT: Идёт операция с архивом"});
      signals->keep_awake(false);
      EXPECT_EQ(screensaver.calls(),
                (std::vector<std::string>{"Inhibit ZELT: Идёт операция с архивом", "UnInhibit 7"}));
      signals->keep_awake(true);
    }
    // Destroyed while inhibiting: the inhibition ends with it.
    EXPECT_EQ(screensaver.calls().back(), "UnInhibit 7");
    // Two pairs of Inhibit and UnInhibit; the second UnInhibit comes from the destructor alone.
    EXPECT_EQ(screensaver.calls().size(), 4u);
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

TEST(DbusInhibition, WithoutASessionBusNothingHappens) {
  // Without its address variable the session bus is looked for under XDG_RUNTIME_DIR, so that is
  // led to a missing folder too. There is no expectation below: the test passes if both calls
  // return.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/socket", 1);
  const std::unique_ptr<SystemSignals> signals = make_system_signals(nullptr);
  signals->keep_awake(true);
  signals->keep_awake(false);
}

}  // namespace
}  // namespace zelt::ui
