#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include "dialogs.hpp"
#include "paths.hpp"
#include "texts.hpp"

// After our headers: Xlib's macros (Status, None) would clash with them.
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace zelt::ui {
namespace {

// GTK is started on the first dialog only: a session that never opens one
// never touches it.
bool gtk_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

// Lets GTK finish with a destroyed dialog before the window draws again: the
// round trip makes sure the X server has taken the dialog off the screen,
// and what it answered is handled before control returns.
void drain_events(GdkDisplay* display) {
  gdk_display_sync(display);
  while (gtk_events_pending()) gtk_main_iteration_do(false);
}

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

struct UnrefDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, UnrefDeleter>;

// Owns a dialog: destroyed, and its disappearance processed, on every path.
// Modal, and transient for the owner window, whose X11 window it keeps a
// handle of while it lives.
class DialogHandle {
 public:
  DialogHandle(GtkWidget* dialog, Window owner) : dialog_(dialog) {
    gtk_window_set_modal(GTK_WINDOW(dialog_), true);
    GdkDisplay* display = gtk_widget_get_display(dialog_);
    if (owner == 0 || !GDK_IS_X11_DISPLAY(display)) return;
    gtk_widget_realize(dialog_);
    owner_.reset(gdk_x11_window_foreign_new_for_display(display, owner));
    if (owner_) gdk_window_set_transient_for(gtk_widget_get_window(dialog_), owner_.get());
  }
  DialogHandle(const DialogHandle&) = delete;
  DialogHandle& operator=(const DialogHandle&) = delete;
  ~DialogHandle() {
    GdkDisplay* display = gtk_widget_get_display(dialog_);
    gtk_widget_destroy(dialog_);
    drain_events(display);
  }
  GtkWidget* widget() const { return dialog_; }
  GtkFileChooser* chooser() const { return GTK_FILE_CHOOSER(dialog_); }

  // Shows the dialog until it is answered, handing the thread to
  // `while_open` between GTK's own events, so that the owner window goes
  // on handling its events; true when it was accepted. `refuse`, given an
  // accepted answer, may keep the dialog open for another.
  bool run(const std::function<void()>& while_open,
           const std::function<bool()>& refuse = nullptr) const {
    Answer answer{refuse, std::nullopt};
    const gulong handler = g_signal_connect(dialog_, "response", G_CALLBACK(on_response), &answer);
    gtk_widget_show(dialog_);
    while (!answer.response) {
      while (!answer.response && gtk_events_pending()) gtk_main_iteration_do(false);
      if (!answer.response) while_open();
    }
    g_signal_handler_disconnect(dialog_, handler);
    return *answer.response == GTK_RESPONSE_ACCEPT;
  }

 private:
  struct Answer {
    const std::function<bool()>& refuse;
    std::optional<gint> response;
  };
  static void on_response(GtkDialog*, gint response, gpointer data) {
    Answer& answer = *static_cast<Answer*>(data);
    if (response == GTK_RESPONSE_ACCEPT && answer.refuse && answer.refuse()) return;
    answer.response = response;
  }

  GtkWidget* dialog_;
  GObjectPtr<GdkWindow> owner_;
};

// Matches the extension in any letter case.
void add_archive_filter(GtkFileChooser* chooser) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, std::string(ARCHIVE_FILTER_NAME).c_str());
  gtk_file_filter_add_pattern(filter, "*.[zZ][eE][lL][tT]");
  gtk_file_chooser_add_filter(chooser, filter);
}

std::optional<OsPath> chosen_file(GtkFileChooser* chooser) {
  const GString name(gtk_file_chooser_get_filename(chooser));
  if (!name) return std::nullopt;
  return OsPath(name.get());
}

// A button label with GTK's mnemonic on its first letter.
std::string mnemonic(std::string_view label) { return "_" + std::string(label); }

// Says, above the dialog and modal to it, that the name is taken; closes
// when answered, without holding up the thread meanwhile.
void say_name_taken(GtkWidget* dialog) {
  GtkWidget* message = gtk_message_dialog_new(
      GTK_WINDOW(dialog),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", std::string(ARCHIVE_EXISTS_TEXT).c_str());
  gtk_window_set_title(GTK_WINDOW(message), std::string(SAVE_ARCHIVE_TITLE).c_str());
  g_signal_connect(message, "response", G_CALLBACK(+[](GtkDialog* shown, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(shown));
                   }),
                   nullptr);
  gtk_widget_show(message);
}

// The owner window must outlive it.
class GtkDialogs final : public Dialogs {
 public:
  GtkDialogs(Window owner, std::function<void()> while_open)
      : owner_(owner), while_open_(std::move(while_open)) {}

  std::vector<OsPath> open_files(const OsPath& start_folder) override {
    if (!gtk_ready()) return {};
    const DialogHandle dialog =
        make_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, ADD_FILES_TITLE, DIALOG_OPEN_TEXT, start_folder);
    gtk_file_chooser_set_select_multiple(dialog.chooser(), true);
    std::vector<OsPath> files;
    if (!dialog.run(while_open_)) return files;
    GSList* names = gtk_file_chooser_get_filenames(dialog.chooser());
    for (GSList* item = names; item != nullptr; item = item->next) {
      files.emplace_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(names, g_free);
    return files;
  }

  std::optional<OsPath> open_archive(const OsPath& start_folder) override {
    if (!gtk_ready()) return std::nullopt;
    const DialogHandle dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, OPEN_ARCHIVE_TITLE,
                                             DIALOG_OPEN_TEXT, start_folder);
    add_archive_filter(dialog.chooser());
    if (!dialog.run(while_open_)) return std::nullopt;
    return chosen_file(dialog.chooser());
  }

  std::optional<OsPath> pick_folder(std::string_view title, const OsPath& start_folder) override {
    if (!gtk_ready()) return std::nullopt;
    const DialogHandle dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title,
                                             DIALOG_SELECT_TEXT, start_folder);
    if (!dialog.run(while_open_)) return std::nullopt;
    return chosen_file(dialog.chooser());
  }

  std::optional<OsPath> save_archive(std::string_view default_name,
                                     const OsPath& start_folder) override {
    if (!gtk_ready()) return std::nullopt;
    const DialogHandle dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, SAVE_ARCHIVE_TITLE,
                                             DIALOG_SAVE_TEXT, start_folder);
    add_archive_filter(dialog.chooser());
    gtk_file_chooser_set_current_name(dialog.chooser(), std::string(default_name).c_str());
    std::optional<OsPath> target;
    // The name as it will be written, ".zelt" added, must be free.
    const auto taken = [&] {
      target = chosen_file(dialog.chooser());
      if (target) target = with_zelt_extension(std::move(*target));
      std::error_code error;
      if (!target || !std::filesystem::exists(std::filesystem::symlink_status(*target, error))) {
        return false;
      }
      say_name_taken(dialog.widget());
      return true;
    };
    if (!dialog.run(while_open_, taken)) return std::nullopt;
    return target;
  }

 private:
  DialogHandle make_chooser(GtkFileChooserAction action, std::string_view title,
                            std::string_view accept, const OsPath& start_folder) const {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        std::string(title).c_str(), nullptr, action, mnemonic(DIALOG_CANCEL_TEXT).c_str(),
        GTK_RESPONSE_CANCEL, mnemonic(accept).c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    std::error_code error;
    if (!start_folder.empty() && std::filesystem::is_directory(start_folder, error)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start_folder.c_str());
    }
    return {dialog, owner_};
  }

  Window owner_;
  std::function<void()> while_open_;
};

// The file manager's D-Bus interface, which any desktop's file manager may
// offer; the call is only sent, not waited for, since starting the file
// manager can take a while.
constexpr const char* FILE_MANAGER = "org.freedesktop.FileManager1";

bool file_manager_available(GDBusConnection* bus) {
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", FILE_MANAGER), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  if (owned == nullptr) return false;
  gboolean has_owner = false;
  g_variant_get(owned, "(b)", &has_owner);
  g_variant_unref(owned);
  if (has_owner) return true;
  GVariant* names = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  if (names == nullptr) return false;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  bool found = false;
  g_variant_get(names, "(as)", &iter);
  while (!found && g_variant_iter_next(iter, "&s", &name)) found = g_str_equal(name, FILE_MANAGER);
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return found;
}

bool ask_file_manager(const OsPath& item) {
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus || !file_manager_available(bus.get())) return false;
  const GString uri(g_filename_to_uri(item.c_str(), nullptr, nullptr));
  if (!uri) return false;
  const gchar* uris[] = {uri.get(), nullptr};
  g_dbus_connection_call(bus.get(), FILE_MANAGER, "/org/freedesktop/FileManager1", FILE_MANAGER,
                         "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  return g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
}

}  // namespace

std::unique_ptr<Dialogs> make_system_dialogs(GLFWwindow* owner, std::function<void()> while_open) {
  return std::make_unique<GtkDialogs>(owner != nullptr ? glfwGetX11Window(owner) : 0,
                                      std::move(while_open));
}

bool show_message_box(const std::string& text) {
  if (!gtk_ready()) return false;
  const DialogHandle box(gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                                GTK_BUTTONS_OK, "%s", text.c_str()),
                         0);
  gtk_window_set_title(GTK_WINDOW(box.widget()), std::string(MESSAGE_BOX_CAPTION).c_str());
  gtk_dialog_run(GTK_DIALOG(box.widget()));
  return true;
}

// Without a file manager on the bus, the folder opens in whatever the
// desktop opens folders with; the item is then listed, not selected.
bool show_in_file_manager(const OsPath& item) {
  if (ask_file_manager(item)) return true;
  const OsPath parent = item.parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  const gchar* argv[] = {"xdg-open", folder.c_str(), nullptr};
  return g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                       nullptr, nullptr, nullptr);
}

}  // namespace zelt::ui
