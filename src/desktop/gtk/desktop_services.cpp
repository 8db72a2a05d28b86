/*
 * Desktop services on top of GTK and X11: writing and reading the clipboard as text, checking that
 * the X server offers the input extensions needed, and keeping GTK's dark theme in step with the
 * GNOME colour scheme. The functions stand alone and share no state of their own. The clipboard
 * and theme functions work on GTK's default display and settings, while the extension check opens
 * and closes its own X connection.
 */
#include "desktop/gtk/desktop_services.hpp"

#include "desktop/gtk/gobject_ptr.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <string>

namespace tv::desktop::gtk {

std::expected<void, std::string> set_clipboard_text(std::string_view text) {
  if (!gdk_display_get_default()) return std::unexpected("clipboard not supported: no display");
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return std::unexpected("clipboard not supported");
  // Not gtk_clipboard_set_text: it drops whether the selection was taken,
  // and the page would be told a failed copy happened.
  static const GtkTargetEntry targets[] = {{const_cast<gchar*>("UTF8_STRING"), 0, 0},
                                           {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
                                           {const_cast<gchar*>("STRING"), 0, 0},
                                           {const_cast<gchar*>("TEXT"), 0, 0}};
  // The clipboard asks for the data later, when something pastes, so the text needs a heap copy
  // that outlives the caller's view. Once the selection is taken, the clear callback frees it when
  // the contents are replaced.
  auto* held = new std::string(text);
  gboolean taken = gtk_clipboard_set_with_data(
      clipboard, targets, G_N_ELEMENTS(targets),
      [](GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
        const auto* owned = static_cast<const std::string*>(data);
        gtk_selection_data_set_text(selection, owned->data(), static_cast<gint>(owned->size()));
      },
      [](GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }, held);
  // On failure GTK ignores both callbacks, so the copy must be deleted here.
  if (!taken) {
    delete held;
    return std::unexpected("the clipboard could not be taken");
  }
  return {};
}

std::expected<std::string, std::string> clipboard_text() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return std::unexpected("clipboard not supported");
  // Waiting for the text runs the main loop, so other events and callbacks can run before this
  // returns.
  GCharPtr text(gtk_clipboard_wait_for_text(clipboard));
  if (!text) return std::unexpected("the clipboard holds no text");
  return std::string(text.get());
}

bool accessibility_trusted() {
  std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
  if (!display) return false;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display.get(), "XTEST", &opcode, &event, &error)) return false;
  if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error)) return false;
  // In and out values: the client's version goes in and the server's supported one comes back. A
  // server that answers 2.0 leaves minor at 0 and fails the test, while 2.2 passes.
  int major = 2, minor = 2;
  return XIQueryVersion(display.get(), &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2));
}

namespace {

void apply_color_scheme(GSettings* settings) {
  GCharPtr scheme(g_settings_get_string(settings, "color-scheme"));
  // Only "prefer-dark" turns the dark theme on; every other value, such as "default", turns it
  // off.
  gboolean dark = scheme && std::strcmp(scheme.get(), "prefer-dark") == 0;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace

void follow_dark_preference() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return;
  // g_settings_new aborts the process when a schema is not installed, and so does reading an
  // unknown key, so both are looked up first. Without them the theme is left as it is.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return;
  bool has_key = g_settings_schema_has_key(schema, "color-scheme");
  g_settings_schema_unref(schema);
  if (!has_key) return;
  // Kept for the life of the process: it carries the change signal.
  static GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  // The signal reports only later changes, so the present value is applied once by hand.
  apply_color_scheme(settings);
  g_signal_connect(settings, "changed::color-scheme",
                   G_CALLBACK(+[](GSettings* s, gchar*, gpointer) { apply_color_scheme(s); }), nullptr);
}

}  // namespace tv::desktop::gtk
