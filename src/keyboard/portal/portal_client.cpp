/*
 * Gets shortcuts from the desktop's GlobalShortcuts portal over D-Bus and feeds them to the
 * matcher as key events. For each connection a Client watches for the portal, creates a session,
 * lists what the desktop already has and binds the shortcuts if some are missing. Activated and
 * Deactivated signals then become presses and releases. The portal work runs on one thread's
 * private main context; other threads reach it through the rebind source and the stop callback,
 * which quits the loop. When the connection closes, the outer loop clears the state and tries
 * again.
 */
#include "keyboard/portal/portal_client.hpp"

#include "keyboard/portal/portal_shortcuts.hpp"
#include "log/log.hpp"
#include "portal/portal_bus.hpp"
#include "util/stoppable_sleep.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace tv::keyboard::portal {
namespace {

const log::Target logger{"taviren_voice_lib::keyboard::portal"};

using tv::portal::portal_name;
using tv::portal::portal_path;
using tv::portal::response_success;
using tv::portal::VariantPtr;

constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";

std::vector<PortalShortcut> shortcuts_of(GVariant* list) {
  std::vector<PortalShortcut> shortcuts;
  // A missing list or one of another type counts as empty, so the format strings below can rely on
  // the type.
  if (list == nullptr || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(sa{sv})"))) return shortcuts;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const char* id = nullptr;
  GVariant* properties = nullptr;
  // The iterator frees properties on each turn, so leaving this loop early would leak it. The "&s"
  // texts point into the variant and are copied into the strings.
  while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &properties)) {
    PortalShortcut shortcut{.id = id, .description = {}, .trigger = {}};
    const char* text = nullptr;
    if (g_variant_lookup(properties, "description", "&s", &text)) shortcut.description = text;
    if (g_variant_lookup(properties, "trigger_description", "&s", &text)) shortcut.trigger = text;
    shortcuts.push_back(std::move(shortcut));
  }
  return shortcuts;
}

std::vector<PortalShortcut> listed_in(GVariant* results) {
  // The lookup gives null for a missing key or a wrong type, which shortcuts_of accepts.
  VariantPtr list(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
  return shortcuts_of(list.get());
}

// Returns a floating reference that the enclosing builder or tuple takes over. The trigger is sent
// as preferred_trigger but read back from trigger_description, so a sent and a received list need
// not hold the same trigger text.
GVariant* shortcuts_variant(const std::vector<PortalShortcut>& shortcuts) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const PortalShortcut& shortcut : shortcuts) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(shortcut.description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(shortcut.trigger.c_str()));
    g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(), &properties);
  }
  return g_variant_builder_end(&list);
}

// A source that runs its callback once each time another thread sets its
// ready time to 0.
GSource* wake_source() {
  static GSourceFuncs funcs{.prepare = nullptr,
                            .check = nullptr,
                            .dispatch = [](GSource* source, GSourceFunc callback, gpointer data) -> gboolean {
                              // Disarmed before the callback runs, so a wake that arrives during
                              // the callback starts another round. Several wakes before a dispatch
                              // fold into one.
                              g_source_set_ready_time(source, -1);
                              return callback ? callback(data) : G_SOURCE_CONTINUE;
                            },
                            .finalize = nullptr,
                            .closure_callback = nullptr,
                            .closure_marshal = nullptr};
  GSource* source = g_source_new(&funcs, sizeof(GSource));
  g_source_set_ready_time(source, -1);
  return source;
}

// Holds one connection's portal session. Its handlers run on the thread that iterates the context,
// so its fields need no lock; the grabs listener, called from other threads, touches just the
// source.
class Client {
 public:
  Client(Shortcuts& shortcuts, const TapStatusCallback& on_status, const PortalOptions& options,
         GMainContext* context, GDBusConnection* bus)
      : shortcuts_(shortcuts), on_status_(on_status), options_(options), context_(context), bus_(bus) {}

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  ~Client() {
    // Must come first: setting the listener takes the matcher's lock, so once this returns no
    // other thread is inside the old listener, and the source it uses can be destroyed.
    shortcuts_.keyboard().set_grabs_listener({});
    // Calls still on their way end cancelled and no longer reach this object.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_source_destroy(rebind_);
    g_source_unref(rebind_);
    // Unsubscribing also hands the Pending or Slot behind each subscription to its delete
    // function.
    for (auto& [id, handler] : requests_) g_dbus_connection_signal_unsubscribe(bus_, id);
    for (guint id : signals_) g_dbus_connection_signal_unsubscribe(bus_, id);
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    // Releases whatever is still held, which needs the matcher but no longer the bus.
    lose_session();
  }

  void start() {
    // The signals are subscribed before the name is watched, so they are in place when the first
    // session appears. Activated and Deactivated share a handler, which tells them apart by the
    // signal's name.
    subscribe("Activated", &Client::on_activated);
    subscribe("Deactivated", &Client::on_activated);
    subscribe("ShortcutsChanged", &Client::on_shortcuts_changed);
    // A change of the bindings (a shortcut set on the settings page) asks
    // the desktop for the new triggers. The listener runs under the
    // matcher's lock on another thread: it only marks the source ready.
    g_source_set_callback(
        rebind_,
        [](gpointer self) -> gboolean {
          static_cast<Client*>(self)->rebind_if_changed();
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(rebind_, context_);
    shortcuts_.keyboard().set_grabs_listener([source = rebind_] { g_source_set_ready_time(source, 0); });
    // The portal is started by D-Bus activation where it is installed; its
    // leaving the bus (a crash, a restart) ends the session.
    watch_ = g_bus_watch_name_on_connection(
        bus_, portal_name, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
        [](GDBusConnection*, const char*, const char*, gpointer self) {
          // Runs each time the portal gains an owner, so a restarted portal gets a new session
          // with no other step.
          static_cast<Client*>(self)->create_session();
        },
        [](GDBusConnection*, const char*, gpointer self) { static_cast<Client*>(self)->on_portal_gone(); }, this,
        nullptr);
  }

 private:
  using Handler = void (Client::*)(std::uint32_t response, GVariant* results);
  using SignalHandler = void (Client::*)(const char* member, GVariant* parameters);

  void subscribe(const char* member, SignalHandler handler) {
    // A member function pointer does not fit into a gpointer, so it travels in a heap object owned
    // by the subscription.
    struct Slot {
      Client* client;
      SignalHandler handler;
    };
    signals_.push_back(g_dbus_connection_signal_subscribe(
        bus_, portal_name, shortcuts_interface, member, portal_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
           gpointer data) {
          auto* slot = static_cast<Slot*>(data);
          (slot->client->*slot->handler)(signal, parameters);
        },
        new Slot{this, handler}, [](gpointer data) { delete static_cast<Slot*>(data); }));
  }

  // Calls a portal method that answers through a Request; `handler` gets the
  // response code and results (2 and empty results when the call failed).
  void request(const char* method, const std::function<GVariant*(const char* token)>& parameters, Handler handler) {
    // The counter gives each request of this client its own token, so that requests in flight
    // together do not get each other's answers.
    const std::string token = "taviren_voice_" + std::to_string(++requests_made_);
    const std::string path = tv::portal::request_path(bus_, token);
    struct Pending {
      Client* client;
      Handler handler;
      guint subscription = 0;
    };
    auto* pending = new Pending{this, handler};
    // Subscribed before the call, so that a quick answer is not missed.
    pending->subscription = g_dbus_connection_signal_subscribe(
        bus_, portal_name, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
           gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          std::uint32_t response = 2;
          GVariant* results = nullptr;
          g_variant_get(parameters, "(u@a{sv})", &response, &results);
          // "@a{sv}" handed over a new reference; owned drops it after the handler has returned.
          VariantPtr owned(results);
          pending->client->answer(pending->subscription, response, results);
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
    requests_[pending->subscription] = handler;
    // Kept apart from Pending, which may already be deleted if the Response comes before the
    // method's own reply.
    struct Call {
      Client* client;
      guint subscription;
    };
    g_dbus_connection_call(
        bus_, portal_name, portal_path, shortcuts_interface, method, parameters(token.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> call(static_cast<Call*>(data));
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          // A reply here just means that the portal took the request; the outcome arrives with the
          // Response signal.
          if (reply != nullptr) {
            g_variant_unref(reply);
            return;
          }
          // Cancellation comes from the destructor, so the client may be gone by now and
          // call->client must not be touched.
          const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          if (!cancelled) logger.warn("portal call failed", log::err(error->message));
          g_error_free(error);
          if (!cancelled) call->client->answer(call->subscription, 2, nullptr);
        },
        new Call{this, pending->subscription});
  }

  void answer(guint subscription, std::uint32_t response, GVariant* results) {
    auto it = requests_.find(subscription);
    if (it == requests_.end()) return;
    const Handler handler = it->second;
    // The entry goes before the handler runs, because handlers make new requests that add to this
    // map. The handler was copied out for the same reason.
    requests_.erase(it);
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    VariantPtr empty;
    if (results == nullptr) {
      // Handlers look keys up in results without a null check, so a failed call gets an empty
      // dictionary.
      empty.reset(g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
      results = empty.get();
    }
    (this->*handler)(response, results);
  }

  std::vector<PortalShortcut> wanted() const {
    auto [basic, ai] = shortcuts_.accelerators();
    return wanted_shortcuts(basic, ai);
  }

  void create_session() {
    // KDE Plasma 5.27 takes the list from CreateSession's options only.
    asked_ = wanted();
    // The request's parameters are built from this list, the same one that on_listed later
    // compares with the desktop's answer.
    const std::vector<PortalShortcut> list = asked_;
    const std::string session_token = options_.session_token;
    request(
        "CreateSession",
        [&](const char* token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
          g_variant_builder_add(&options, "{sv}", "session_handle_token",
                                g_variant_new_string(session_token.c_str()));
          g_variant_builder_add(&options, "{sv}", "shortcuts", shortcuts_variant(list));
          // Passing the builder to "a{sv}" ends it and uses it up, so it must not be cleared or
          // reused.
          return g_variant_new("(a{sv})", &options);
        },
        &Client::on_session_created);
  }

  void on_session_created(std::uint32_t response, GVariant* results) {
    session_ = response == response_success ? tv::portal::session_handle_of(results) : std::string();
    // Without a session, bind() and rebind_if_changed() do nothing; the next try comes when the
    // portal reappears or the connection is made anew.
    if (session_.empty()) {
      logger.warn("the desktop refused a shortcut session", log::kv("response", response));
      return;
    }
    // Asking for the list first means that a desktop which already has the shortcuts is not asked
    // to bind them again, which could show a dialog.
    request(
        "ListShortcuts",
        [&](const char* token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
          return g_variant_new("(oa{sv})", session_.c_str(), &options);
        },
        &Client::on_listed);
  }

  void on_listed(std::uint32_t response, GVariant* results) {
    // A failed listing counts as an empty one and is compared with asked_ in the same way.
    std::vector<PortalShortcut> listed = response == response_success ? listed_in(results)
                                                                      : std::vector<PortalShortcut>{};
    if (lists_all(listed, asked_)) {
      registered(listed);
    } else {
      bind(asked_);
    }
  }

  // Asks the desktop to bind the list; desktops may show the user a dialog
  // or their shortcut settings for it.
  void bind(const std::vector<PortalShortcut>& list) {
    if (session_.empty()) return;
    // Stored when asking, not when answered: a refused list is still the last one asked for, so
    // unrelated wakes do not ask the user again. on_listed passes asked_ itself, and assigning a
    // vector to itself is harmless.
    asked_ = list;
    request(
        "BindShortcuts",
        [&](const char* token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
          return g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(), shortcuts_variant(list), "", &options);
        },
        &Client::on_bound);
  }

  void on_bound(std::uint32_t response, GVariant* results) {
    if (response != response_success)
      logger.warn("the desktop did not bind the shortcuts", log::kv("response", response));
    // A refusal is registered as an empty list, so that an earlier registration does not stay in
    // force.
    registered(response == response_success ? listed_in(results) : std::vector<PortalShortcut>{});
  }

  // The listener also fires for pause and Escape changes, which leave the triggers alone.
  // Comparing the triggers in order filters those out; ids and descriptions do not count.
  void rebind_if_changed() {
    std::vector<PortalShortcut> now = wanted();
    auto triggers = [](const std::vector<PortalShortcut>& list) {
      std::vector<std::string> out;
      for (const auto& shortcut : list) out.push_back(shortcut.trigger);
      return out;
    };
    if (session_.empty() || triggers(now) == triggers(asked_)) return;
    bind(now);
  }

  void registered(const std::vector<PortalShortcut>& listed) {
    const Registration registration = registration_of(listed);
    logger.info("desktop shortcuts", log::kv("basic", registration.basic), log::kv("ai", registration.ai));
    const bool changed = shortcuts_.set_desktop_registration(registration.basic, registration.ai);
    // Read before the call below, which reports a change from inactive to active by itself. The
    // first registration is therefore reported there, and a later one that changes something while
    // the tap is already active is reported here, so one change does not give two reports.
    const bool was_active = shortcuts_.keyboard().tap_active();
    shortcuts_.keyboard().set_tap_active(true);
    if (changed && was_active && on_status_) on_status_();
  }

  void on_shortcuts_changed(const char*, GVariant* parameters) {
    const char* handle = nullptr;
    GVariant* list = nullptr;
    g_variant_get(parameters, "(&o@a(sa{sv}))", &handle, &list);
    VariantPtr owned(list);
    // A signal for another session is ignored. handle points into parameters and is valid just for
    // this call.
    if (session_ == handle) registered(shortcuts_of(list));
  }

  void on_activated(const char* member, GVariant* parameters) {
    const char* handle = nullptr;
    const char* id = nullptr;
    guint64 timestamp = 0;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&o&st@a{sv})", &handle, &id, &timestamp, &options);
    VariantPtr owned(options);
    if (session_ != handle) return;
    // The timestamp is ignored (some desktops send 0): the matcher times
    // holds with the program's own clock.
    feed(binding_id_of(id), std::string_view(member) == "Activated");
  }

  // Turns one activation into the matcher's key events. held_ filters signals that do not
  // alternate: a second Activated fails to insert, and a Deactivated without a press erases
  // nothing, so both return early.
  void feed(std::optional<std::uint8_t> id, bool down) {
    if (!id) return;
    if (down ? !held_.insert(*id).second : held_.erase(*id) == 0) return;
    // bindings() returns a copy made under the lock, so the lock is free again when on_tap_event
    // takes it.
    for (const Binding& binding : shortcuts_.keyboard().bindings()) {
      if (binding.id != *id) continue;
      // The verdict is ignored, as there is no real key event here to keep or drop.
      for (const KeyEvent& event : chord_events(binding, down)) shortcuts_.keyboard().on_tap_event(event);
    }
  }

  // A shortcut held when the portal went away is released, so that a
  // dictation held by it does not run on to its time limit.
  void lose_session() {
    // Iterates over a copy because feed() erases from held_. The session is cleared after the
    // releases.
    for (std::uint8_t id : std::set<std::uint8_t>(held_)) feed(id, false);
    session_.clear();
  }

  void on_portal_gone() {
    // No warning without a session, as when the portal was not there in the first place.
    if (!session_.empty()) logger.warn("the desktop portal left the session bus");
    lose_session();
    shortcuts_.set_desktop_registration(false, false);
    shortcuts_.keyboard().set_tap_active(false);
  }

  // The references and the two pointers below are borrowed from run_portal_shortcuts, whose
  // arguments and locals outlive the client; cancellable_ and rebind_ are owned and released in
  // the destructor.
  Shortcuts& shortcuts_;
  const TapStatusCallback& on_status_;
  const PortalOptions& options_;
  GMainContext* context_;
  GDBusConnection* bus_;
  GCancellable* cancellable_ = g_cancellable_new();
  GSource* rebind_ = wake_source();
  guint watch_ = 0;
  std::vector<guint> signals_;
  // An entry means that the request is still unanswered.
  std::map<guint, Handler> requests_;  // by the Response subscription
  std::uint64_t requests_made_ = 0;
  // Empty while there is no session.
  std::string session_;
  // The list last sent to the desktop, whether or not it was accepted.
  std::vector<PortalShortcut> asked_;
  // Binding ids whose Activated has come without a Deactivated so far.
  std::set<std::uint8_t> held_;
};

struct ContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct LoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

}  // namespace

void run_portal_shortcuts(Shortcuts& shortcuts, const TapStatusCallback& on_status, std::stop_token stop,
                          const PortalOptions& options) {
  std::unique_ptr<GMainContext, ContextUnref> context(g_main_context_new());
  // GDBus delivers callbacks on the context that is the thread's default when a call or
  // subscription is made, so this must come before connecting.
  g_main_context_push_thread_default(context.get());
  std::unique_ptr<GMainLoop, LoopUnref> loop(g_main_loop_new(context.get(), FALSE));
  while (!stop.stop_requested()) {
    // Signals of a connection of our own are dispatched on this thread's context.
    auto bus = tv::portal::connect_session_bus("the desktop's shortcuts");
    if (bus) {
      // Declared inside this block so that it is destroyed before the connection is closed, while
      // unsubscribing still has a bus to work on.
      Client client(shortcuts, on_status, options, context.get(), bus.get());
      client.start();
      GMainLoop* running = loop.get();
      // Runs on the thread that requests the stop; g_main_loop_quit may be called from there.
      // Being declared after the client, it is removed first.
      std::stop_callback on_stop(stop, [running] { g_main_loop_quit(running); });
      // A closed connection ends this turn; the next one connects again.
      gulong closed = g_signal_connect(bus.get(), "closed",
                                       G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer running) {
                                         g_main_loop_quit(static_cast<GMainLoop*>(running));
                                       }),
                                       running);
      if (!stop.stop_requested()) g_main_loop_run(running);
      // Disconnected before the connection is closed below, so that closing it does not quit the
      // loop once more.
      g_signal_handler_disconnect(bus.get(), closed);
    }
    // Also reached when connecting failed, so the shortcuts are shown as unavailable until a later
    // turn succeeds.
    shortcuts.set_desktop_registration(false, false);
    shortcuts.keyboard().set_tap_active(false);
    if (bus) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    // Runs what is already queued without blocking, such as the ends of cancelled calls that free
    // their Call objects, before the next turn uses the same context.
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    // Spaces out the attempts, so a bus that cannot be reached does not make this loop spin.
    util::sleep_unless_stopped(options.retry, stop);
  }
  g_main_context_pop_thread_default(context.get());
}

std::jthread spawn_portal_shortcuts(std::shared_ptr<Shortcuts> shortcuts, TapStatusCallback on_status,
                                    PortalOptions options) {
  try {
    // The thread owns the shortcuts, the callback and the options, which the clients refer to by
    // reference, so they last until the loop has ended.
    return std::jthread([shortcuts = std::move(shortcuts), on_status = std::move(on_status),
                         options = std::move(options)](std::stop_token stop) {
      pthread_setname_np(pthread_self(), "keyboard-tap");
      run_portal_shortcuts(*shortcuts, on_status, stop, options);
    });
  } catch (const std::system_error& e) {
    logger.warn("could not start the keyboard tap", log::err(e.what()));
    return {};
  }
}

}  // namespace tv::keyboard::portal
