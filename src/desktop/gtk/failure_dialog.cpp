#include "desktop/gtk/failure_dialog.hpp"

#include <gtk/gtk.h>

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
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace tv::desktop::gtk
