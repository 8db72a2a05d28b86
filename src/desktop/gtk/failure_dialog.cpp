#include "desktop/gtk/failure_dialog.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <string>

namespace tv::desktop::gtk {

void show_setup_failure(std::string_view product_name, std::string_view error) {
  const std::string name(product_name);
  const std::string title = name + " could not start";
  const std::string text(error);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), name.c_str());
  // The dialog runs a loop of its own, which the event loop's handlers of
  // SIGTERM and SIGINT do not end: a logout would wait for SIGKILL.
  guint signal_sources[2];
  int index = 0;
  for (int signal : {SIGTERM, SIGINT}) {
    signal_sources[index++] = g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_DELETE_EVENT);
          return G_SOURCE_CONTINUE;
        },
        dialog);
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  for (guint id : signal_sources) g_source_remove(id);
  gtk_widget_destroy(dialog);
}

}  // namespace tv::desktop::gtk
