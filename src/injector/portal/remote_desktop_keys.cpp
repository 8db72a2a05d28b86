#include "injector/portal/remote_desktop_keys.hpp"

#include "injector/portal/session_options.hpp"
#include "log/log.hpp"
#include "portal/portal_bus.hpp"

#include <functional>

namespace tv::injector::portal {
namespace {

using tv::portal::portal_name;
using tv::portal::portal_path;
using tv::portal::VariantPtr;

const log::Target logger{"taviren_voice_lib::injector"};

constexpr const char* remote_desktop_interface = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t device_keyboard = 1;
constexpr std::uint32_t response_cancelled = 1;
// The keys' evdev codes: taken by position, whatever the layout.
constexpr std::int32_t key_leftctrl = 29;
constexpr std::int32_t key_v = 47;
// Alt and Super that the user may still hold (the shortcut's own, let go of
// last) join our Control+V on the seat, and the target pastes nothing. KWin
// lifts a held key at its release from any device, so they are released
// before V; mutter ignores a release its sender did not press (there only
// the target's fetch shows whether the paste landed). Control goes down
// first, so that the release of a lone Alt opens no application's menu.
constexpr std::int32_t lifted_modifiers[] = {56, 100, 125, 126};  // Alt and Super, left and right

// A request's Response; a call the portal did not take counts as code 2.
struct Answer {
  std::uint32_t response = 2;
  VariantPtr results;
};

GVariant* empty_vardict() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

}  // namespace

// Every call runs on the calling thread (one injection at a time): the
// context of our own is that thread's default for the call, so the portal's
// signals are dispatched only while we wait inside it, and those that came
// between two pastes (the session closed, the portal gone) at the next one.
struct RemoteDesktopKeys::Impl {
  explicit Impl(RemoteDesktopOptions chosen) : options(std::move(chosen)), token_file(options.token_file) {}

  RemoteDesktopOptions options;
  RestoreTokenFile token_file;
  tv::portal::ContextPtr context{g_main_context_new()};
  tv::portal::BusPtr bus;
  std::string session;  // empty while there is none
  std::uint64_t requests_made = 0;
  guint closed_signal = 0;
  guint owner_signal = 0;

  class OnContext {
   public:
    explicit OnContext(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
    ~OnContext() { g_main_context_pop_thread_default(context_); }
    OnContext(const OnContext&) = delete;
    OnContext& operator=(const OnContext&) = delete;

   private:
    GMainContext* context_;
  };

  void watch_session() {
    closed_signal = g_dbus_connection_signal_subscribe(
        bus.get(), portal_name, "org.freedesktop.portal.Session", "Closed", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char* path, const char*, const char*, GVariant*, gpointer self) {
          auto* impl = static_cast<Impl*>(self);
          if (impl->session != path) return;
          logger.info("the desktop closed the remote desktop session");
          impl->session.clear();
        },
        this, nullptr);
    // The portal's activation is no loss: only an owner that goes away is.
    owner_signal = g_dbus_connection_signal_subscribe(
        bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        portal_name, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
           gpointer self) {
          const char* old_owner = nullptr;
          g_variant_get(parameters, "(&s&s&s)", nullptr, &old_owner, nullptr);
          auto* impl = static_cast<Impl*>(self);
          if (*old_owner == '\0' || impl->session.empty()) return;
          logger.warn("the desktop portal left the session bus with our remote desktop session");
          impl->session.clear();
        },
        this, nullptr);
  }

  void dispatch_pending() {
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
  }

  // Dispatches the context's signals until `done` or `deadline`.
  bool wait_for(const bool& done, std::chrono::steady_clock::time_point deadline) {
    while (!done) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      GSource* timer = g_timeout_source_new(static_cast<guint>(left.count()));
      g_source_set_callback(
          timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timer, context.get());
      g_main_context_iteration(context.get(), TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    return true;
  }

  // None when the Response did not come in time.
  std::optional<Answer> request(const char* method, const std::function<GVariant*(const char* token)>& parameters,
                                std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string token = "taviren_voice_keys_" + std::to_string(++requests_made);
    const std::string path = tv::portal::request_path(bus.get(), token);
    struct Pending {
      bool done = false;
      Answer answer;
    } pending;
    // Subscribed before the call, so that a quick answer is not missed. No
    // callback runs once unsubscribed, so `pending` may live on this frame.
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus.get(), portal_name, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
           gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          GVariant* results = nullptr;
          g_variant_get(parameters, "(u@a{sv})", &pending->answer.response, &results);
          pending->answer.results.reset(results);
          pending->done = true;
        },
        &pending, nullptr);
    GError* error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), portal_name, portal_path, remote_desktop_interface, method, parameters(token.c_str()),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count()), nullptr, &error));
    if (!reply) {
      logger.warn("remote desktop portal call failed", log::kv("method", method), log::err(error->message));
      g_error_free(error);
      g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
      return Answer{};
    }
    const bool answered = wait_for(pending.done, deadline);
    g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    if (!answered) {
      logger.warn("the remote desktop portal did not answer in time", log::kv("method", method),
                  log::kv("limit_ms", limit.count()));
      // Takes the dialog, if any, off the screen.
      call_and_forget(path, "org.freedesktop.portal.Request", "Close", nullptr);
      return std::nullopt;
    }
    return std::move(pending.answer);
  }

  void call_and_forget(const std::string& path, const char* interface, const char* method, GVariant* parameters) {
    VariantPtr reply(g_dbus_connection_call_sync(bus.get(), portal_name, path.c_str(), interface, method,
                                                 parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                 static_cast<int>(options.call_limit.count()), nullptr, nullptr));
  }

  static bool granted(const std::optional<Answer>& answer, const char* step) {
    if (!answer) return false;
    if (answer->response == tv::portal::response_success) return true;
    if (answer->response == response_cancelled) {
      logger.warn("the user did not allow the program to send keys", log::kv("step", step));
    } else {
      logger.warn("the desktop refused a remote desktop session", log::kv("step", step),
                  log::kv("response", answer->response));
    }
    return false;
  }

  void keep_restore_token(GVariant* results) {
    if (auto token = restore_token_to_keep(results, options.version)) token_file.store(*token);
  }

  // CreateSession, SelectDevices (the keyboard alone) and Start, each
  // answered through its Request. Start is where the desktop may ask the user.
  bool open_session() {
    auto created = request(
        "CreateSession",
        [](const char* token) {
          GVariantBuilder options_builder;
          g_variant_builder_init(&options_builder, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&options_builder, "{sv}", "handle_token", g_variant_new_string(token));
          g_variant_builder_add(&options_builder, "{sv}", "session_handle_token", g_variant_new_string(token));
          return g_variant_new("(a{sv})", &options_builder);
        },
        options.call_limit);
    if (!granted(created, "CreateSession")) return false;
    const std::string handle = tv::portal::session_handle_of(created->results.get());
    if (handle.empty()) {
      logger.warn("the remote desktop portal named no session");
      return false;
    }
    auto selected = request(
        "SelectDevices",
        [&](const char* token) {
          return g_variant_new("(o@a{sv})", handle.c_str(),
                               select_devices_options(token, options.version, token_file.load()));
        },
        options.call_limit);
    std::optional<Answer> started;
    if (granted(selected, "SelectDevices")) {
      started = request(
          "Start",
          [&](const char* token) {
            GVariantBuilder options_builder;
            g_variant_builder_init(&options_builder, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options_builder, "{sv}", "handle_token", g_variant_new_string(token));
            return g_variant_new("(osa{sv})", handle.c_str(), "", &options_builder);
          },
          options.start_limit);
    }
    if (!granted(started, "Start")) {
      close_session(handle);
      return false;
    }
    std::uint32_t devices = 0;
    g_variant_lookup(started->results.get(), "devices", "u", &devices);
    if ((devices & device_keyboard) == 0) {
      logger.warn("the remote desktop session came without a keyboard", log::kv("devices", devices));
      close_session(handle);
      return false;
    }
    keep_restore_token(started->results.get());
    session = handle;
    logger.info("remote desktop session started");
    return true;
  }

  void close_session(const std::string& handle) {
    call_and_forget(handle, "org.freedesktop.portal.Session", "Close", nullptr);
  }

  bool key(std::int32_t code, bool down) {
    GError* error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), portal_name, portal_path, remote_desktop_interface, "NotifyKeyboardKeycode",
        g_variant_new("(o@a{sv}iu)", session.c_str(), empty_vardict(), code, down ? 1u : 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(options.call_limit.count()), nullptr, &error));
    if (!reply) {
      logger.warn("the remote desktop portal did not take a key", log::err(error->message));
      g_error_free(error);
      return false;
    }
    return true;
  }

  bool paste_chord() {
    dispatch_pending();
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool fresh = session.empty();
      if (fresh && !open_session()) return false;
      if (key(key_leftctrl, true)) {
        for (std::int32_t code : lifted_modifiers) key(code, false);
        const bool pasted = key(key_v, true) && key(key_v, false);
        return key(key_leftctrl, false) && pasted;
      }
      // Nothing was pressed: a session the desktop ended before we heard of
      // it is opened anew, once.
      close_session(session);
      session.clear();
      if (fresh) return false;
    }
    return false;
  }
};

std::unique_ptr<RemoteDesktopKeys> RemoteDesktopKeys::open(RemoteDesktopOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  Impl::OnContext on_context(impl->context.get());
  impl->bus = tv::portal::connect_session_bus("the remote desktop portal");
  if (!impl->bus) return nullptr;
  impl->watch_session();
  return std::unique_ptr<RemoteDesktopKeys>(new RemoteDesktopKeys(std::move(impl)));
}

RemoteDesktopKeys::RemoteDesktopKeys(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RemoteDesktopKeys::~RemoteDesktopKeys() {
  Impl::OnContext on_context(impl_->context.get());
  if (!impl_->session.empty()) impl_->close_session(impl_->session);
  g_dbus_connection_signal_unsubscribe(impl_->bus.get(), impl_->closed_signal);
  g_dbus_connection_signal_unsubscribe(impl_->bus.get(), impl_->owner_signal);
  g_dbus_connection_close_sync(impl_->bus.get(), nullptr, nullptr);
  impl_->dispatch_pending();
}

bool RemoteDesktopKeys::post_paste_chord() {
  Impl::OnContext on_context(impl_->context.get());
  return impl_->paste_chord();
}

}  // namespace tv::injector::portal
