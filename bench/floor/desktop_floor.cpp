// The floor the desktop program is measured against: one GTK window showing a
// small page served from a custom URI scheme, and nothing else. With
// --hidden-views it also keeps two hidden windows, as the program keeps its
// overlay and AI panel, whose pages load once the visible one has (the
// program's order). It prints "page loaded window=<label>" as each page finishes
// loading; scripts/measure-desktop waits for the main one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
    "<body><p>floor</p></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
  webkit_uri_scheme_request_finish(request, body, sizeof page - 1, "text/html");
  g_object_unref(body);
}

constexpr char page_uri[] = "floor://localhost/";

// The hidden views, loaded once the main page has.
GSList* deferred = nullptr;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer label) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("page loaded window=%s\n", static_cast<const char*>(label));
  std::fflush(stdout);
  for (GSList* view = deferred; view; view = view->next) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view->data), page_uri);
  }
  g_clear_pointer(&deferred, g_slist_free);
}

// Every view after the first shares its web process, as in the program.
WebKitWebView* add_window(WebKitWebContext* context, WebKitWebView* first, const char* label, int width, int height,
                          bool visible) {
  auto* view = WEBKIT_WEB_VIEW(first ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, nullptr)
                                     : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), const_cast<char*>(label));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show(GTK_WIDGET(view));
  if (visible) {
    webkit_web_view_load_uri(view, page_uri);
    gtk_widget_show(window);
  } else {
    deferred = g_slist_append(deferred, view);
    gtk_widget_realize(window);
  }
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  bool hidden_views = argc > 1 && std::strcmp(argv[1], "--hidden-views") == 0;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);

  WebKitWebView* main_view = add_window(context, nullptr, "main", 900, 640, true);
  if (hidden_views) {
    add_window(context, main_view, "overlay", 440, 84, false);
    add_window(context, main_view, "ai-panel", 660, 440, false);
  }
  gtk_main();
  g_object_unref(context);
  return 0;
}
