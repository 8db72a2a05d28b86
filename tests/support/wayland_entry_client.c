// The target of the Wayland injection tests: a native Wayland GTK window with
// one text entry. Built against GTK 3 and GTK 4. Prints "focus" when the
// window gets the keyboard focus, "blur" when it loses it, and
// "text:<entry text>" after every change. With a number
// of milliseconds as its argument it stalls that long on Control+V before
// handling it, as a busy application does.
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static int busy_ms;

static void changed(GtkEditable* editable, gpointer data) {
  (void)data;
#if GTK_MAJOR_VERSION >= 4
  printf("text:%s\n", gtk_editable_get_text(editable));
#else
  printf("text:%s\n", gtk_entry_get_text(GTK_ENTRY(editable)));
#endif
  fflush(stdout);
}

static void stall_on_paste(guint keyval, GdkModifierType state) {
  if (busy_ms > 0 && (state & GDK_CONTROL_MASK) && (keyval == GDK_KEY_v || keyval == GDK_KEY_V)) {
    g_usleep((gulong)busy_ms * 1000);
  }
}

static void announce_focus(gboolean focused) {
  printf(focused ? "focus\n" : "blur\n");
  fflush(stdout);
}

#if GTK_MAJOR_VERSION >= 4
static gboolean key_pressed(GtkEventControllerKey* controller, guint keyval, guint keycode, GdkModifierType state,
                            gpointer data) {
  (void)controller, (void)keycode, (void)data;
  stall_on_paste(keyval, state);
  return FALSE;
}

static void active_changed(GObject* window, GParamSpec* spec, gpointer data) {
  (void)spec, (void)data;
  announce_focus(gtk_window_is_active(GTK_WINDOW(window)));
}

int main(int argc, char** argv) {
  busy_ms = argc > 1 ? atoi(argv[1]) : 0;
  gtk_init();
  GtkWidget* window = gtk_window_new();
  GtkWidget* entry = gtk_entry_new();
  gtk_window_set_child(GTK_WINDOW(window), entry);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(key_pressed), NULL);
  gtk_widget_add_controller(window, keys);
  g_signal_connect(entry, "changed", G_CALLBACK(changed), NULL);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(active_changed), NULL);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(entry);
  for (;;) g_main_context_iteration(NULL, TRUE);
}
#else
static gboolean key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  (void)widget, (void)data;
  stall_on_paste(event->keyval, event->state);
  return FALSE;
}

static gboolean focus_change(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
  (void)widget, (void)data;
  announce_focus(event->in);
  return FALSE;
}

int main(int argc, char** argv) {
  busy_ms = argc > 1 ? atoi(argv[1]) : 0;
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(window, "key-press-event", G_CALLBACK(key_press), NULL);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(focus_change), NULL);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(focus_change), NULL);
  g_signal_connect(entry, "changed", G_CALLBACK(changed), NULL);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(entry);
  gtk_main();
  return 0;
}
#endif
