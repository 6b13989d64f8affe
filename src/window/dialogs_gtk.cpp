#include <memory>

#include <gtk/gtk.h>

#include "dialogs.hpp"
#include "texts.hpp"

namespace zelt::ui {
namespace {

// GTK is started on the first dialog only: a session that never opens one
// never touches it.
bool gtk_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

// Lets GTK finish unmapping a destroyed dialog before the window draws again.
void pump_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

// Owns a dialog: destroyed, and its disappearance processed, on every path.
class DialogHandle {
 public:
  explicit DialogHandle(GtkWidget* dialog) : dialog_(dialog) {}
  DialogHandle(const DialogHandle&) = delete;
  DialogHandle& operator=(const DialogHandle&) = delete;
  ~DialogHandle() {
    gtk_widget_destroy(dialog_);
    pump_events();
  }
  GtkWidget* widget() const { return dialog_; }
  GtkFileChooser* chooser() const { return GTK_FILE_CHOOSER(dialog_); }
  bool run() const { return gtk_dialog_run(GTK_DIALOG(dialog_)) == GTK_RESPONSE_ACCEPT; }

 private:
  GtkWidget* dialog_;
};

DialogHandle make_chooser(GtkFileChooserAction action, const char* title, const char* accept) {
  return DialogHandle(gtk_file_chooser_dialog_new(title, nullptr, action, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, accept,
                                                  GTK_RESPONSE_ACCEPT, nullptr));
}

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

class GtkDialogs final : public Dialogs {
 public:
  std::vector<OsPath> open_files() override {
    if (!gtk_ready()) return {};
    const DialogHandle dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, "_Open");
    gtk_file_chooser_set_select_multiple(dialog.chooser(), true);
    std::vector<OsPath> files;
    if (!dialog.run()) return files;
    GSList* names = gtk_file_chooser_get_filenames(dialog.chooser());
    for (GSList* item = names; item != nullptr; item = item->next) {
      files.emplace_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(names, g_free);
    return files;
  }

  std::optional<OsPath> open_archive() override {
    if (!gtk_ready()) return std::nullopt;
    const DialogHandle dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, "_Open");
    add_archive_filter(dialog.chooser());
    if (!dialog.run()) return std::nullopt;
    return chosen_file(dialog.chooser());
  }

  std::optional<OsPath> pick_folder(std::string_view title) override {
    if (!gtk_ready()) return std::nullopt;
    const std::string title_text(title);
    const DialogHandle dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                             title.empty() ? nullptr : title_text.c_str(),
                                             "_Select");
    if (!dialog.run()) return std::nullopt;
    return chosen_file(dialog.chooser());
  }

  std::optional<OsPath> save_archive(std::string_view default_name) override {
    if (!gtk_ready()) return std::nullopt;
    const DialogHandle dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, "_Save");
    add_archive_filter(dialog.chooser());
    gtk_file_chooser_set_current_name(dialog.chooser(), std::string(default_name).c_str());
    if (!dialog.run()) return std::nullopt;
    return chosen_file(dialog.chooser());
  }
};

}  // namespace

std::unique_ptr<Dialogs> make_system_dialogs() { return std::make_unique<GtkDialogs>(); }

bool show_message_box(const std::string& text) {
  if (!gtk_ready()) return false;
  const DialogHandle box(gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                                GTK_BUTTONS_OK, "%s", text.c_str()));
  gtk_window_set_title(GTK_WINDOW(box.widget()), std::string(MESSAGE_BOX_CAPTION).c_str());
  gtk_dialog_run(GTK_DIALOG(box.widget()));
  return true;
}

}  // namespace zelt::ui
