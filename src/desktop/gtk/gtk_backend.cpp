/*
 * Shows the application's web pages in GTK windows, one WebKitGTK view per window, and carries
 * messages between those pages and the application. create prepares the toolkit, the private
 * directories and the page scheme; create_window then builds a view and a window around one
 * WindowEntry, which the signal handlers receive as their data. Page files are answered by
 * serve_request, while script messages pass read_message's key check before a command goes to the
 * application through deliver. Answers come back through post, which hands work from other threads
 * to the main loop that run drives. posted_mutex_ guards running_ and the ids of waiting work; the
 * window map has no lock and belongs to the main thread.
 */
#include "desktop/gtk/gtk_backend.hpp"

#include "json/read.hpp"

#include "desktop/gtk/gobject_ptr.hpp"
#include "desktop/gtk/unfocused_window.hpp"
#include "desktop/gtk/window_shape.hpp"
#include "desktop/private_files.hpp"
#include "desktop/url_opener.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include "log/log.hpp"
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

// Xlib's macros (None, Status, …) come last.
#include <gdk/gdkx.h>

namespace tv::desktop::gtk {

namespace {
const log::Target logger{"taviren_voice_lib::desktop"};
}  // namespace

// Owned by windows_ through a unique_ptr while signal handlers hold its bare address, so it must
// not move or be freed while GTK is still emitting one of its signals. window turns null when GTK
// destroys the widget, and find then treats the entry as absent.
struct GtkBackend::WindowEntry {
  GtkBackend* backend = nullptr;
  std::string label;
  // Known only to the bridge script in the window's top frame: a message
  // without it comes from a frame the page made.
  std::string frame_key;
  LinkPace link_pace{std::chrono::seconds(1)};
  bool awaited_load = false;  // shown at creation, its first load not finished yet
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

namespace {

// These names are written out again as the signal details in create_window
// ("script-message-received::tvOpen" and so on). Change both together: a detail that differs from
// the registered name leaves its handler uncalled.
constexpr const char* invoke_channel = "tvInvoke";
constexpr const char* open_channel = "tvOpen";
constexpr const char* shape_channel = "tvShape";

// Exceptions never leave a C callback.
template <class F>
void guarded(const char* where, F&& f) {
  // A throw ends f at that point and is logged under the name in where; the callback then carries
  // on to its own return value. on_window_event relies on this to still give GTK an answer from
  // its event.
  try {
    f();
  } catch (const std::exception& e) {
    logger.error(fmt::format("{} failed", where), log::err(std::string_view(e.what())));
  } catch (...) {
    logger.error(fmt::format("{} failed", where));
  }
}

std::string origin_of(const char* uri) {
  if (!uri) return {};
  std::string_view text(uri);
  auto scheme_end = text.find("://");
  // An address without "://" is reduced to its scheme: "about:blank" gives "about". With no colon
  // either, find returns npos and the whole text comes back.
  if (scheme_end == std::string_view::npos) return std::string(text.substr(0, text.find(':')));
  auto host_end = text.find_first_of("/?#", scheme_end + 3);
  return std::string(text.substr(0, host_end));
}

bool is_our_page(const GtkBackend& backend, const char* uri) {
  return uri && origin_of(uri) == backend.pages().origin;
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves the pages' origin from the application's page source.
void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& backend = *static_cast<const GtkBackend*>(data);
  guarded("serving a page file", [&] {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_our_page(backend, uri) || !backend.pages().serve) {
      finish_not_found(request);
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = backend.pages().serve(path ? path : "/");
    if (!served) {
      finish_not_found(request);
      return;
    }
    // The string lives on the heap because WebKit reads the stream after this callback has
    // returned. The GBytes below points into its buffer without copying and deletes it when the
    // last reference goes.
    auto* body = new std::string(std::move(served->body));
    // The stream owns the bytes from here on.
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    // The stream takes its own reference to the bytes, so dropping ours next does not free body;
    // its size can still be read for the response's length.
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
    std::string content_type(served->content_type);
    // Text types get the charset spelled out, so "text/html" becomes "text/html; charset=utf-8",
    // while "image/png" stays as it is.
    if (content_type.starts_with("text/")) content_type += "; charset=utf-8";
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    // The page carries its policy as its first element (see with_policy_element).
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  });
}

// Pages never leave their origin; everything else is refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
  // FALSE leaves other decisions, such as those about responses, to WebKit's default; TRUE says
  // the decision was made here. A request for a new window is ignored even when it points to our
  // own origin, since the test below accepts navigation actions alone.
  const auto& backend = *static_cast<const GtkBackend*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_our_page(backend, uri)) {
    webkit_policy_decision_use(decision);
  } else {
    logger.debug("navigation away from the app refused");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Holds a reference to the reply and to its script context, so a command can be answered long
// after on_invoke has returned. It cannot be copied, because a second destructor would release the
// same references again; on_invoke shares it through a shared_ptr instead.
struct ReplyHandle {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  ReplyHandle(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~ReplyHandle() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
};

// A success reads {"ok":true,"value":…} and a failure {"ok":false,"error":…}. The replace handler
// puts U+FFFD in place of invalid UTF-8; with the library's default, dump would throw and the page
// would get no answer.
std::string reply_text(const Reply& reply) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["ok"] = reply.has_value();
  if (reply) {
    out["value"] = *reply;
  } else {
    out["error"] = reply.error();
  }
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

struct CommandCall {
  std::string command;
  std::string args;  // JSON text
};

// Larger messages are refused unread: parsing one on the main thread would
// freeze every window (no command's arguments come near this).
constexpr std::size_t max_message_bytes = 1 << 20;

// A posted message as a JSON object carrying the window's frame key; none
// when it is not one. Any script of the page can post here: the text is read
// strictly, with the depth limit, before anything walks the value (writing a
// deeply nested value back out would exhaust the stack).
std::optional<json::Json> read_message(const char* raw, const std::string& frame_key) {
  if (!raw) return std::nullopt;
  std::string_view text(raw);
  // The limit counts bytes, not characters, and a message of exactly 1,048,576 bytes still passes.
  if (text.size() > max_message_bytes) return std::nullopt;
  auto parsed = json::parse(text);
  if (!parsed || !parsed->value().is_object()) return std::nullopt;
  json::Json message = std::move(parsed->value());
  auto key = message.find("key");
  // The order of the tests matters: get_ref throws on a value that is not a string, so the type is
  // checked before the key is compared.
  if (key == message.end() || !key->is_string() || key->get_ref<const std::string&>() != frame_key)
    return std::nullopt;
  return message;
}

// A posted {"cmd", "args", "key"} message; none when it is not one.
std::optional<CommandCall> read_command_call(const char* raw, const std::string& frame_key) {
  auto message = read_message(raw, frame_key);
  if (!message) return std::nullopt;
  auto cmd = message->find("cmd");
  if (cmd == message->end() || !cmd->is_string()) return std::nullopt;
  // Arguments are passed on as JSON text: {"cmd":"x","args":{"a":1}} gives the text {"a":1}. When
  // "args" is left out the command gets an empty object; any other JSON type is passed through for
  // the receiver to judge.
  auto args = message->find("args");
  return CommandCall{cmd->get<std::string>(), args != message->end() ? args->dump() : "{}"};
}

// 128 random bits as hex.
std::string random_key() {
  unsigned char bytes[16];
  // The one comparison catches both an error (-1) and a short read. The exception leaves
  // create_window before anything of the window has been registered, so no window exists with a
  // weak or partly filled key.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    throw std::runtime_error("no random bytes for a window's key");
  std::string key;
  // Two digits per byte, zero-padded (10 becomes "0a"), so the 16 bytes always give 32 characters.
  for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
  return key;
}

// The bridge script of one window: its placeholder becomes the window's key.
std::string bridge_script_with_key(std::string_view script, const std::string& key) {
  constexpr std::string_view placeholder = "__TV_FRAME_KEY__";
  std::string text(script);
  // Replaces the first placeholder and no later one. A script without it comes back unchanged and
  // does not learn the key that read_message demands.
  if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), key);
  return text;
}

// The responder exists before the message is read, so a malformed call is answered too instead of
// leaving the page waiting. Its callback may run on another thread and therefore sends the
// JavaScript work through post; once post refuses work, the answer is dropped. It captures the
// backend and the reply handle but not the entry, so the window may be gone by then, while the
// backend must still exist.
gboolean on_invoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
  auto handle = std::make_shared<ReplyHandle>(reply, jsc_value_get_context(value));
  guarded("a command call", [&] {
    auto backend = entry->backend;
    auto responder = std::make_shared<Responder>([backend, handle](Reply r) mutable {
      auto text = reply_text(r);
      backend->post([handle, text = std::move(text)] {
        GObjectPtr<JSCValue> answer(jsc_value_new_string(handle->context, text.c_str()));
        webkit_script_message_reply_return_value(handle->reply, answer.get());
      });
    });
    // A value that is not a string becomes a null pointer, which read_message turns into the same
    // "malformed command call" answer.
    GCharPtr raw(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    auto call = read_command_call(raw.get(), entry->frame_key);
    if (!call) {
      responder->answer(std::unexpected(std::string("malformed command call")));
      return;
    }
    // The origin is taken from the view's current address, not from the message, so the page has
    // no say in what the application is told.
    std::string origin = origin_of(webkit_web_view_get_uri(entry->view));
    entry->backend->deliver(entry->label, origin, std::move(call->command), call->args, responder);
  });
  // TRUE tells WebKit that the reply is taken care of, even if it is sent later.
  return TRUE;
}

void on_open_link(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
  guarded("opening a link", [&] {
    // Links are opened for one window alone, the one links_window names; the same message from
    // another window is dropped without an answer, as this channel has none.
    if (entry->label != entry->backend->links_window()) return;
    if (!is_our_page(*entry->backend, webkit_web_view_get_uri(entry->view))) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    GCharPtr raw(jsc_value_to_string(value));
    auto message = read_message(raw.get(), entry->frame_key);
    if (!message) return;
    auto url = message->find("url");
    // The page checked the scheme; a message can come from anywhere in it, so check again.
    if (url == message->end() || !url->is_string() || !is_openable_link(url->get_ref<const std::string&>())) return;
    // Asked last, after the key and the link itself have been checked, so that messages refused
    // for other reasons do not reach the pace limit.
    if (!entry->link_pace.allow(std::chrono::steady_clock::now())) {
      logger.warn("link not opened: links come too fast");
      return;
    }
    if (auto opened = open_with_desktop(url->get_ref<const std::string&>()); !opened)
      logger.warn("link not opened", log::err(opened.error()));
  });
}

// A transparent window's page says which part of the window it draws.
void on_drawn_shape(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
  guarded("shaping a window", [&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!entry->window || !jsc_value_is_string(value)) return;
    GCharPtr raw(jsc_value_to_string(value));
    auto message = read_message(raw.get(), entry->frame_key);
    if (!message) return;
    auto boxes = message->find("boxes");
    if (boxes == message->end()) return;
    // Boxes that cannot be read leave the window's shape as it was.
    if (auto read = read_shape_boxes(*boxes)) set_drawn_shape(entry->window, *read);
  });
}

// The close and focus signals of a window: the event goes to the application,
// and only a close it prevented stops the toolkit's default.
template <WindowEventKind kind>
gboolean on_window_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<GtkBackend::WindowEntry*>(data);
  WindowEvent event{.kind = kind};
  guarded(kind == WindowEventKind::close_requested ? "a close request" : "a focus event",
          [&] { entry->backend->window_event(entry->label, event); });
  // TRUE stops GTK's default for delete-event, which is to destroy the window. Focus events always
  // return FALSE, because GTK's own handler must still run to keep track of the active window.
  return kind == WindowEventKind::close_requested && event.close_prevented;
}

// A window manager may hand the keyboard to a window that takes no X focus
// (sway to an Xwayland window without the input hint): the toolkit then sees
// no focus, but _NET_ACTIVE_WINDOW names the window.
bool active_on_x(GtkWidget* window) {
  // A window that has not been realized has no GdkWindow yet and cannot be the active one.
  GdkWindow* own = gtk_widget_get_window(window);
  if (own == nullptr || !GDK_IS_X11_WINDOW(own)) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkWindow* active = gdk_screen_get_active_window(gdk_window_get_screen(own));
  G_GNUC_END_IGNORE_DEPRECATIONS
  const bool ours = active == own;
  // gdk_screen_get_active_window returns a new reference, which is ours to drop. The comparison
  // above needs just the address and is done before that.
  if (active != nullptr) g_object_unref(active);
  return ours;
}

// The application's icon on every window, decoded once from the built-in PNG.
void set_default_window_icon(std::span<const unsigned char> png) {
  if (png.empty()) return;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
  // close stands before the && so that it runs even after a failed write: a loader must be closed
  // before its last reference goes, or GdkPixbuf warns.
  bool decoded = gdk_pixbuf_loader_close(loader.get(), nullptr) && written;
  GdkPixbuf* icon = decoded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;  // owned by the loader
  if (!icon) {
    logger.warn("the window icon could not be decoded");
    return;
  }
  // GTK takes its own reference, so the icon outlives the loader that is released on return.
  gtk_window_set_default_icon(icon);
}

// Before it is realized a window has no place on any monitor, so the primary one stands in.
GdkMonitor* monitor_of(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window) return gdk_display_get_monitor_at_window(display, gdk_window);
  return gdk_display_get_primary_monitor(display);
}

}  // namespace

// The constructing thread is remembered as the main thread and on_main_thread compares against it,
// so create has to be called on the thread that will call run.
GtkBackend::GtkBackend(GtkOptions options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {}

GtkBackend::~GtkBackend() {
  {
    std::lock_guard lock(posted_mutex_);
    running_ = false;
  }
  // Taken out first: destroying a window looks itself up in windows_.
  auto windows = std::move(windows_);
  // A moved-from map is only promised to be valid, not empty. It must be empty here: the destroy
  // handler then finds no entry to release, and the local map keeps each entry alive until the
  // loop is over and frees it afterwards.
  windows_.clear();
  for (auto& [label, entry] : windows) {
    if (entry->window) gtk_widget_destroy(entry->window);
  }
  if (context_) g_object_unref(context_);
}

std::expected<std::shared_ptr<GtkBackend>, std::string> GtkBackend::create(GtkOptions options) {
  // Unlike gtk_init, this returns false when no display can be opened instead of ending the
  // process, which lets the caller report the reason.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(
        "cannot open the display: the program needs a graphical session; start it from a desktop session "
        "(X11, or Xwayland under Wayland) or set DISPLAY to a running X server");
  }
  // Has to come after the toolkit is initialised and before the next line, which moves options
  // away.
  set_default_window_icon(options.window_icon_png);
  std::shared_ptr<GtkBackend> backend(new GtkBackend(std::move(options)));

  // WebKit gives what it creates no mode of its own: before its processes
  // start, everything new becomes private, and its two directories are made
  // (or closed, when an older run left them open) 0700.
  make_new_files_private();
  auto data = backend->options_.data_dir / "webkit";
  auto cache = backend->options_.data_dir / "webkit-cache";
  for (const auto& dir : {data, cache}) {
    // Missing parents are created too, and a directory that already exists is not an error. The
    // error_code overload keeps a failure from throwing.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    ::chmod(dir.c_str(), 0700);
  }
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  backend->context_ = webkit_web_context_new_with_website_data_manager(manager.get());
  webkit_web_context_set_cache_model(backend->context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The scheme is registered before any view exists, secure and CORS-enabled.
  auto* security = webkit_web_context_get_security_manager(backend->context_);
  // Read from the backend's copy, since options was moved from above.
  const char* scheme = backend->options_.pages.scheme.c_str();
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  // The context gets a bare pointer and no destroy function, so it does not keep the backend
  // alive; the backend must exist for as long as pages can ask for files.
  webkit_web_context_register_uri_scheme(backend->context_, scheme, serve_request, backend.get(), nullptr);
  return backend;
}

std::expected<void, std::string> GtkBackend::create_window(const WindowDefinition& def, bool visible) {
  if (windows_.contains(def.label))
    return std::unexpected("a window labelled " + std::string(def.label) + " exists");
  auto entry = std::make_unique<WindowEntry>();
  entry->backend = this;
  entry->label = std::string(def.label);
  entry->frame_key = random_key();

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The script is added to this window's own content manager and injected each time a document
  // starts in the top frame. A reload therefore gets the same key again, while frames inside the
  // page are given none.
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
      webkit_user_script_new(bridge_script_with_key(options_.pages.bridge_script, entry->frame_key).c_str(),
                             WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             nullptr, nullptr),
      &webkit_user_script_unref);
  webkit_user_content_manager_add_script(content.get(), script.get());
  // The signal is connected before its channel is registered, here and for the channels below, so
  // that no message can arrive without a handler.
  g_signal_connect(content.get(), "script-message-with-reply-received::tvInvoke", G_CALLBACK(on_invoke),
                   entry.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), invoke_channel, nullptr);
  g_signal_connect(content.get(), "script-message-received::tvOpen", G_CALLBACK(on_open_link), entry.get());
  webkit_user_content_manager_register_script_message_handler(content.get(), open_channel);
  if (def.transparent) {
    g_signal_connect(content.get(), "script-message-received::tvShape", G_CALLBACK(on_drawn_shape), entry.get());
    webkit_user_content_manager_register_script_message_handler(content.get(), shape_channel);
  }

  // Every view after the first shares its web process.
  WebKitWebView* view = first_view_
                            ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                                           content.get(), "related-view", first_view_, nullptr))
                            : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                                           content.get(), "web-context", context_, nullptr));
  // Later views take their web context from this one through "related-view", which is why context_
  // is passed for the first alone.
  if (!first_view_) first_view_ = view;
  entry->view = view;

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_user_agent(settings, options_.user_agent.c_str());
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* e = static_cast<WindowEntry*>(data);
                     guarded("a page load", [&] {
                       if (event == WEBKIT_LOAD_COMMITTED) {
                         if (auto app = e->backend->app_.lock()) app->page_loaded(e->label);
                       } else if (event == WEBKIT_LOAD_FINISHED) {
                         logger.debug("page loaded", log::kv("window", e->label));
                         // The flag makes a window count once: a later reload finishes too but
                         // must not lower visible_loads_ again. WebKit also reports FINISHED after
                         // a failed load, so a page that cannot be loaded does not hold back the
                         // waiting ones.
                         if (e->awaited_load) {
                           e->awaited_load = false;
                           e->backend->visible_page_loaded();
                         }
                       }
                     });
                   }),
                   entry.get());
  // Context menus offer reload and inspection, neither of which a user needs here.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);

  GtkWidget* window = new_window(def.focusable);
  entry->window = window;
  auto* gwin = GTK_WINDOW(window);
  if (def.title) gtk_window_set_title(gwin, std::string(*def.title).c_str());
  gtk_window_set_default_size(gwin, def.size.width, def.size.height);
  if (def.min_size) {
    GdkGeometry hints{};
    hints.min_width = def.min_size->width;
    hints.min_height = def.min_size->height;
    gtk_window_set_geometry_hints(gwin, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(gwin, def.resizable);
  gtk_window_set_decorated(gwin, def.decorations);
  gtk_window_set_deletable(gwin, def.closable);
  gtk_window_set_keep_above(gwin, def.always_on_top);
  gtk_window_set_keep_below(gwin, def.always_on_bottom);
  if (def.visible_on_all_workspaces) gtk_window_stick(gwin);
  gtk_window_set_skip_taskbar_hint(gwin, def.skip_taskbar);
  gtk_window_set_skip_pager_hint(gwin, def.skip_taskbar);
  gtk_window_set_accept_focus(gwin, def.focusable);
  gtk_window_set_focus_on_map(gwin, def.focusable && def.focus);
  if (def.center) gtk_window_set_position(gwin, GTK_WIN_POS_CENTER);
  if (def.maximized) gtk_window_maximize(gwin);
  if (def.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    // A widget's visual must be set before it is realized, so this comes ahead of the show or
    // realize below. Transparency takes three parts: a visual with alpha, no theme background from
    // GTK, and a clear background in the view. Without an RGBA visual the window keeps its default
    // one.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    follow_compositing(window);
  }
  if (def.ignore_cursor_events) {
    // An empty input region: the server sends every click to the window below.
    cairo_region_t* nothing = cairo_region_create();
    // GTK keeps a copy and applies it when the window is realized, so the region can be freed at
    // once. It has to be an empty region: a null one would remove the shape and let clicks in
    // again.
    gtk_widget_input_shape_combine_region(window, nothing);
    cairo_region_destroy(nothing);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect(window, "delete-event", G_CALLBACK(on_window_event<WindowEventKind::close_requested>),
                   entry.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_window_event<WindowEventKind::focus_gained>),
                   entry.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_window_event<WindowEventKind::focus_lost>),
                   entry.get());
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* e = static_cast<WindowEntry*>(data);
                     // Cleared first, so that find and the handlers that check it no longer use a
                     // widget that is being destroyed.
                     e->window = nullptr;
                     auto& windows = e->backend->windows_;
                     // The pointer is compared as well as the label. The entry is missing from the
                     // map while the destructor runs, and there the destructor's local map frees
                     // it instead.
                     if (auto it = windows.find(e->label); it != windows.end() && it->second.get() == e) {
                       // The entry is still the signal's data: free it once GTK is done with this emission.
                       auto owned = std::move(it->second);
                       // Erased at once, though the entry itself lives until the idle callback:
                       // the label can be used for a new window straight away.
                       windows.erase(it);
                       g_idle_add_full(
                           G_PRIORITY_DEFAULT,
                           [](gpointer p) -> gboolean {
                             delete static_cast<WindowEntry*>(p);
                             return G_SOURCE_REMOVE;
                           },
                           owned.release(), nullptr);
                     }
                   }),
                   entry.get());

  // gtk_widget_show does not show children, so the view needs its own call before the window
  // appears.
  gtk_widget_show(GTK_WIDGET(view));
  std::string url = options_.pages.origin + "/" + std::string(def.url);
  // Visible windows load at once, and hidden ones wait until those loads are done. Creating a
  // visible window and then a hidden one leaves visible_loads_ at 1 and puts the second address in
  // deferred_loads_; visible_page_loaded starts it when the count reaches 0. A hidden window
  // created while no visible load is pending starts straight away.
  if (visible) {
    entry->awaited_load = true;
    ++visible_loads_;
    webkit_web_view_load_uri(view, url.c_str());
  } else if (visible_loads_ > 0) {
    deferred_loads_.push_back({entry->label, std::move(url)});
  } else {
    webkit_web_view_load_uri(view, url.c_str());
  }
  if (visible) {
    gtk_widget_show(window);
    if (def.focus && def.focusable) gtk_window_present(gwin);
  } else {
    // A hidden window gets its GdkWindow now, so monitor_of, focus and active_on_x have one to
    // work with before it is first shown.
    gtk_widget_realize(window);
  }
  // Moving the unique_ptr leaves the entry at its address, so the pointers given to the signal
  // handlers above stay valid.
  windows_.emplace(std::string(def.label), std::move(entry));
  return {};
}

void GtkBackend::visible_page_loaded() {
  // With two visible windows the first to finish lowers the count from 2 to 1 and returns; the
  // second brings it to 0 and starts the waiting loads.
  if (--visible_loads_ > 0) return;
  auto loads = std::move(deferred_loads_);
  deferred_loads_.clear();
  for (const auto& load : loads) {
    // Looked up again by label, because a waiting window may have been closed since it was queued.
    if (auto* e = find(load.label)) webkit_web_view_load_uri(e->view, load.url.c_str());
  }
}

int GtkBackend::run(std::function<void()> on_ready) {
  auto* ready = new std::function<void()>(std::move(on_ready));
  // Runs inside the loop and, at high priority, ahead of posted work. gtk_main_level is above 0
  // there, so an exit called during the set-up does end the loop. The destroy function frees the
  // heap copy whether or not it ran.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer p) -> gboolean {
        auto* fn = static_cast<std::function<void()>*>(p);
        guarded("the set-up", [&] { (*fn)(); });
        return G_SOURCE_REMOVE;
      },
      ready, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  // SIGTERM and SIGINT are a quit like the menu's: the application may
  // finish work under way before the loop ends and the orderly end follows.
  std::vector<guint> signal_sources;
  for (int signal : {SIGTERM, SIGINT}) {
    // GLib delivers the signal as an ordinary event of the loop, so the callback may take locks
    // and call the application, which a real signal handler may not. It stays installed after the
    // first signal; with the application gone, the loop ends with code 0.
    signal_sources.push_back(g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkBackend*>(data);
          if (auto app = self->app_.lock()) {
            app->quit();
          } else {
            self->exit(0);
          }
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  gtk_main();
  for (guint id : signal_sources) g_source_remove(id);
  std::set<unsigned> unrun;
  {
    // running_ is cleared and the ids are taken under one lock, so no work can slip in between.
    // The sources are removed after the lock is released: that destroys the functions and what
    // they captured, and a destructor among them may call post, which takes the same lock.
    std::lock_guard lock(posted_mutex_);
    running_ = false;
    unrun.swap(posted_);
  }
  // Removing a source destroys its work unrun: a waiting caller's promise breaks.
  for (unsigned id : unrun) g_source_remove(id);
  return exit_code_;
}

bool GtkBackend::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

struct GtkBackend::PostedWork {
  GtkBackend* backend;
  guint id = 0;  // under posted_mutex_
  std::function<void()> fn;
};

bool GtkBackend::post(std::function<void()> fn) {
  // The lock is held until the id is stored and inserted. The main loop may start the callback on
  // its own thread before g_idle_add_full has even returned here; forget_posted then waits for the
  // lock and finds the id to erase. Without it, the erase could come first and leave a stale id
  // for run to remove.
  std::lock_guard lock(posted_mutex_);
  // False means that fn will not run and is destroyed with the call.
  if (!running_) return false;
  auto* work = new PostedWork{this, 0, std::move(fn)};
  work->id = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* work = static_cast<PostedWork*>(p);
        // Forgotten before the work runs, so posted_ holds just the ids of work not yet started,
        // which are the ones run may remove. This also holds when fn throws.
        work->backend->forget_posted(*work);
        guarded("a main-thread task", [&] { work->fn(); });
        return G_SOURCE_REMOVE;
      },
      work, [](gpointer p) { delete static_cast<PostedWork*>(p); });
  posted_.insert(work->id);
  return true;
}

void GtkBackend::forget_posted(const PostedWork& work) {
  std::lock_guard lock(posted_mutex_);
  posted_.erase(work.id);
}

// Null stands for an unknown label as well as for a window already destroyed, and callers turn
// that into doing nothing or a neutral value. The pointer is good until the window is destroyed,
// so it should not be kept across a return to the loop.
GtkBackend::WindowEntry* GtkBackend::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() || !it->second->window ? nullptr : it->second.get();
}

std::vector<std::string> GtkBackend::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, entry] : windows_) labels.push_back(label);
  return labels;
}

bool GtkBackend::has_window(std::string_view label) const { return find(label) != nullptr; }

void GtkBackend::show(std::string_view label) {
  auto* e = find(label);
  if (!e) return;
  gtk_widget_show(e->window);
  // The page gets the keys from the first one on: without a focus widget
  // the window would keep them.
  gtk_widget_grab_focus(GTK_WIDGET(e->view));
}

void GtkBackend::hide(std::string_view label) {
  if (auto* e = find(label)) gtk_widget_hide(e->window);
}

void GtkBackend::focus(std::string_view label) {
  auto* e = find(label);
  if (!e) return;
  // Stamped with the server's time, not our last input's: windows are shown
  // from a global shortcut, and once the focus has moved on since that input
  // (the panel gave it back to the user's window) X ignores the older request.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* window = gtk_widget_get_window(e->window);
  // This asks the X server and waits for its answer, and it needs a realized X11 window; otherwise
  // GDK_CURRENT_TIME stays.
  if (window && GDK_IS_X11_WINDOW(window)) time = gdk_x11_get_server_time(window);
  gtk_window_present_with_time(GTK_WINDOW(e->window), time);
}

void GtkBackend::center(std::string_view label) {
  auto* e = find(label);
  if (!e) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor_of(e->window), &area);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(e->window), &width, &height);
  // The work area's own offset has to be added, as it leaves out desktop panels and may lie on a
  // second monitor. For an area of 1920x1040 at (1920, 40), a window of 800x600 goes to x = 1920 +
  // 560 = 2480 and y = 40 + 220 = 260.
  move_window(e->window, {area.x + (area.width - width) / 2, area.y + (area.height - height) / 2});
}

bool GtkBackend::is_visible(std::string_view label) const {
  auto* e = find(label);
  return e && gtk_widget_get_visible(e->window);
}

Size GtkBackend::outer_size(std::string_view label) const {
  auto* e = find(label);
  if (!e) return {};
  // The frame's extents include the window manager's decorations and are used while the window is
  // shown. A hidden window gives GTK's size without them, so the two results can differ for a
  // decorated window; an unknown label gives an empty size.
  if (GdkWindow* w = gtk_widget_get_window(e->window); w && gtk_widget_get_visible(e->window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(w, &frame);
    return {frame.width, frame.height};
  }
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(e->window), &width, &height);
  return {width, height};
}

void GtkBackend::set_position(std::string_view label, Position position) {
  if (auto* e = find(label)) move_window(e->window, position);
}

double GtkBackend::scale_factor(std::string_view label) const {
  auto* e = find(label);
  return e ? gtk_widget_get_scale_factor(e->window) : 1.0;
}

std::optional<Monitor> GtkBackend::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display need not have a primary monitor set; the first one is taken then, and none is
  // returned when there is no monitor at all.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle geometry{};
  // GDK gives the geometry in application pixels: a 3840x2160 screen at scale 2 is reported as
  // 1920x1080 with a factor of 2.0.
  gdk_monitor_get_geometry(monitor, &geometry);
  return Monitor{.position = {geometry.x, geometry.y},
                 .size = {geometry.width, geometry.height},
                 .scale_factor = static_cast<double>(gdk_monitor_get_scale_factor(monitor))};
}

std::optional<std::string> GtkBackend::focused_window() const {
  for (const auto& [label, e] : windows_) {
    if (e->window == nullptr || !gtk_widget_get_visible(e->window)) continue;
    // The X server is asked only when the toolkit sees no focus, which covers the case described
    // at active_on_x.
    if (gtk_window_is_active(GTK_WINDOW(e->window)) || active_on_x(e->window)) return label;
  }
  return std::nullopt;
}

void GtkBackend::run_script(std::string_view label, std::string script) {
  auto* e = find(label);
  if (!e) return;
  // No callback is given, so neither the script's result nor an error in it comes back here. The
  // length is passed along, so the text does not have to end at the first zero byte.
  webkit_web_view_evaluate_javascript(e->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkBackend::exit(int code) {
  exit_code_ = code;
  // gtk_main_quit may be called only while a loop runs. Without one, the code is merely stored for
  // run to return.
  if (gtk_main_level() > 0) gtk_main_quit();
}

WebKitWebView* GtkBackend::web_view(std::string_view label) const {
  auto* e = find(label);
  return e ? e->view : nullptr;
}

GtkWidget* GtkBackend::gtk_window(std::string_view label) const {
  auto* e = find(label);
  return e ? e->window : nullptr;
}

void GtkBackend::deliver(const std::string& label, const std::string& origin, std::string command,
                         const std::string& args, std::shared_ptr<Responder> responder) {
  // Locking the weak pointer keeps the application alive for the length of the call. If it is
  // gone, the responder still gets an error, so the page's call does not hang.
  auto app = app_.lock();
  if (!app) {
    responder->answer(std::unexpected(std::string("the application has ended")));
    return;
  }
  app->handle_invocation(label, origin, std::move(command), args, std::move(responder));
}

void GtkBackend::window_event(const std::string& label, WindowEvent& event) {
  // Without an application the event stays unchanged, so a close request is not prevented and the
  // window closes.
  if (auto app = app_.lock()) app->handle_window_event(label, event);
}

}  // namespace tv::desktop::gtk
