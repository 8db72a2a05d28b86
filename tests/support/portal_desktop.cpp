/*
 * Runs the real portal frontend against fake backends on a private bus. Portal files in a
 * temporary directory lead the frontend to the backends' bus names, and the frontend can be
 * stopped and started again while bus and backends stay. Calls for shortcuts arrive at Impl::call,
 * which records them under a mutex, answers them and wakes wait_for; activate and deactivate send
 * signals the other way, for the latest session. Files, bus and backends must be there before the
 * frontend starts, and the teardown goes the opposite way.
 */
#include "support/portal_desktop.hpp"

#include "support/bus_service.hpp"
#include "support/temp_dir.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

namespace tv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* backend_name = "org.freedesktop.impl.portal.desktop.tvtest";
constexpr const char* remote_desktop_name = "org.freedesktop.impl.portal.desktop.tvtest.remote";
// Ties the portal files to the frontend: it stands in their UseIn line and in the frontend's
// XDG_CURRENT_DESKTOP, and the two must match for the fakes to be chosen.
constexpr const char* desktop_name = "tvtest";

// The argument types here must agree with the format strings in Impl::call and Impl::emit: GLib
// checks calls against this description, and g_variant_get needs the exact type.
constexpr const char* backend_xml = R"xml(<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// Copies an a(sa{sv}) list into plain structs, in the list's order. A null list gives an empty
// vector.
std::vector<ListedShortcut> shortcuts_in(GVariant* list) {
  std::vector<ListedShortcut> out;
  if (list == nullptr) return out;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const char* id = nullptr;
  GVariant* properties = nullptr;
  // The loop frees `properties` on each pass and at its end, so leaving it early would leak one;
  // `id` is only borrowed, and push_back copies it.
  while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &properties)) {
    // The lookup leaves this untouched when the key is absent, so a shortcut without a preferred
    // trigger gets an empty one.
    const char* trigger = "";
    g_variant_lookup(properties, "preferred_trigger", "&s", &trigger);
    out.push_back({id, trigger});
  }
  return out;
}

// A failed call counts as "no owner", which lets start_frontend simply ask again.
bool has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace

struct FakeShortcutsBackend::Impl {
  std::unique_ptr<BusService> service;
  // Guards the fields below it, which the service's callback and the test's own calls both reach;
  // `changed` is waited on with it.
  mutable std::mutex mutex;
  std::condition_variable changed;
  Seen seen;
  std::set<std::string> clashes;
  bool restores_from_create = false;
  // The bound list per session, as ListShortcuts answers it.
  std::map<std::string, std::vector<ListedShortcut>> bound;

  // The caller holds the mutex. A session that bound nothing gets an empty list, since
  // bound[session] creates the entry. With "CTRL+a" marked as a clash, a shortcut asking for it is
  // listed with an empty trigger_description, and one asking for "CTRL+b" with "CTRL+b". The
  // result is floating, and returning it through the invocation consumes it.
  GVariant* listed(const std::string& session) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const ListedShortcut& shortcut : bound[session]) {
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
      // A clash is kept but never fires: listed without a trigger, as KDE does.
      const bool takes = !shortcut.trigger.empty() && !clashes.contains(shortcut.trigger);
      g_variant_builder_add(&properties, "{sv}", "trigger_description",
                            g_variant_new_string(takes ? shortcut.trigger.c_str() : ""));
      g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(), &properties);
    }
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&list));
    return g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results));
  }

  // Each branch records first and then answers, all under the lock, so a caller that has its
  // answer also finds the call in seen().
  void call(const char*, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    std::lock_guard lock(mutex);
    const std::string name = method;
    if (name == "CreateSession") {
      const char* session = nullptr;
      GVariant* options = nullptr;
      // A nullptr skips that value. The "&" strings are borrowed from `parameters`, while "@a{sv}"
      // hands over a reference, released below.
      g_variant_get(parameters, "(&o&o&s@a{sv})", nullptr, &session, nullptr, &options);
      seen.session_handles.push_back(session);
      const char* token = nullptr;
      // The token points into `options`, so it is copied into `seen` before `options` is released.
      if (g_variant_lookup(options, "session_handle_token", "&s", &token)) seen.session_tokens.push_back(token);
      GVariant* list = g_variant_lookup_value(options, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
      if (list != nullptr) {
        seen.created_with.push_back(shortcuts_in(list));
        // Without this flag the list is only recorded, and ListShortcuts stays empty until
        // BindShortcuts comes.
        if (restores_from_create) bound[session] = seen.created_with.back();
        g_variant_unref(list);
      }
      g_variant_unref(options);
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ua{sv})", 0u, &results));
    } else if (name == "BindShortcuts") {
      const char* session = nullptr;
      GVariant* list = nullptr;
      g_variant_get(parameters, "(&o&o@a(sa{sv})&s@a{sv})", nullptr, &session, &list, nullptr, nullptr);
      seen.bound.push_back(shortcuts_in(list));
      // Replaces the session's list and does not add to it: binding A and then B leaves only B
      // listed, while seen.bound keeps both lists.
      bound[session] = seen.bound.back();
      g_variant_unref(list);
      g_dbus_method_invocation_return_value(invocation, listed(session));
    } else if (name == "ListShortcuts") {
      const char* session = nullptr;
      g_variant_get(parameters, "(&o&o)", nullptr, &session);
      ++seen.listings;
      g_dbus_method_invocation_return_value(invocation, listed(session));
    }
    changed.notify_all();
  }

  // Uses the session created last, so after a client has made a second session the first one gets
  // no more signals. Before the first CreateSession nothing is sent.
  void emit(const char* signal, const std::string& id) {
    std::string session;
    {
      // The lock covers just the copy of the handle; the signal goes out without it, so sending
      // does not hold up a call being served.
      std::lock_guard lock(mutex);
      if (seen.session_handles.empty()) return;
      session = seen.session_handles.back();
    }
    service->emit("/org/freedesktop/portal/desktop", "org.freedesktop.impl.portal.GlobalShortcuts", signal,
                  g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), guint64{0},
                                g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  }
};

FakeShortcutsBackend::FakeShortcutsBackend(const std::string& address, const std::string& name)
    : impl_(std::make_unique<Impl>()) {
  // The handler keeps a bare pointer to Impl, which stays valid because the destructor ends the
  // service before Impl goes. The last argument answers property reads with 1; `version` is the
  // one property described.
  impl_->service = std::make_unique<BusService>(
      address, name, backend_xml,
      [impl = impl_.get()](const char* interface, const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation) {
        impl->call(interface, method, parameters, invocation);
      },
      [](const char*, const char*) { return g_variant_new_uint32(1); });
}

// The service's thread ends before what it serves.
FakeShortcutsBackend::~FakeShortcutsBackend() { impl_->service.reset(); }

// Returns a copy, so the caller can look through it while further calls are recorded.
FakeShortcutsBackend::Seen FakeShortcutsBackend::seen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

void FakeShortcutsBackend::clash_with(std::string trigger) {
  std::lock_guard lock(impl_->mutex);
  impl_->clashes.insert(std::move(trigger));
}

// Applies to CreateSession calls from now on; sessions made before keep what they have.
void FakeShortcutsBackend::bind_from_create_session() {
  std::lock_guard lock(impl_->mutex);
  impl_->restores_from_create = true;
}

void FakeShortcutsBackend::activate(const std::string& id) { impl_->emit("Activated", id); }
void FakeShortcutsBackend::deactivate(const std::string& id) { impl_->emit("Deactivated", id); }

// `done` runs with the mutex held, so it must look only at the Seen it is given: calling seen()
// from it would lock the same mutex again. It is tested before the first wait, so what has already
// happened counts, and once more when the limit is reached.
bool FakeShortcutsBackend::wait_for(const std::function<bool(const Seen&)>& done, std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, limit, [&] { return done(impl_->seen); });
}

PortalDesktop::PortalDesktop() : dir_(make_temp_dir().string()) {
  // Writes one file per backend. The first, tvtest.portal, names backend_name as DBusName, the
  // GlobalShortcuts interface, and UseIn=tvtest.
  auto portal_file = [&](const std::string& file, const char* name, const char* interface) {
    std::ofstream(dir_ + "/" + file + ".portal")
        << "[portal]\nDBusName=" << name << "\nInterfaces=" << interface << ";\nUseIn=" << desktop_name << "\n";
  };
  portal_file(desktop_name, backend_name, "org.freedesktop.impl.portal.GlobalShortcuts");
  portal_file(std::string(desktop_name) + "-remote", remote_desktop_name,
              "org.freedesktop.impl.portal.RemoteDesktop");
  // The daemon prints its address on the first line and its pid on the second, and the two reads
  // below rely on that order. With --fork the started process returns and the bus runs on in the
  // background.
  FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  if (daemon == nullptr) throw std::runtime_error("dbus-daemon did not start");
  char line[512];
  if (std::fgets(line, sizeof line, daemon)) bus_address_ = line;
  // atoi stops at the line's end, so only the address needs its newline cut off.
  if (std::fgets(line, sizeof line, daemon)) bus_pid_ = static_cast<pid_t>(std::atoi(line));
  ::pclose(daemon);
  while (!bus_address_.empty() && (bus_address_.back() == '\n')) bus_address_.pop_back();
  if (bus_address_.empty() || bus_pid_ <= 0) throw std::runtime_error("dbus-daemon gave no address");
  // Both backends are set up before the frontend, which finds them by these names.
  backend_ = std::make_unique<FakeShortcutsBackend>(bus_address_, backend_name);
  remote_desktop_ = std::make_unique<FakeRemoteDesktopBackend>(bus_address_, remote_desktop_name);
  start_frontend();
}

PortalDesktop::~PortalDesktop() {
  stop_frontend();
  backend_.reset();
  remote_desktop_.reset();
  // The daemon has forked away and is no child of this process, so it is signalled but cannot be
  // waited for.
  if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// Ends a running frontend first and waits for its exit, so two of them never compete for the name.
void PortalDesktop::start_frontend() {
  stop_frontend();
  // The environment is set in the child only, so this process keeps its own bus and desktop. If
  // the exec fails the child exits with 127, the name does not appear, and the wait below ends in
  // the exception.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", desktop_name, 1);
    ::setenv("XDG_DESKTOP_PORTAL_DIR", dir_.c_str(), 1);
    ::execl("/usr/libexec/xdg-desktop-portal", "xdg-desktop-portal", "-r", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  frontend_pid_ = pid;
  // Asks over a connection of its own, opened for this wait and closed after it, whether the
  // frontend has the name or not.
  GDBusConnection* bus = connect_test_bus(bus_address_);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  bool up = false;
  // The name is checked before the clock, so it is looked up at least once. Lookups are 20 ms
  // apart, for about 10 s.
  while (!(up = has_owner(bus, "org.freedesktop.portal.Desktop")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!up) throw std::runtime_error("xdg-desktop-portal did not take its name");
}

void PortalDesktop::stop_frontend() {
  // Makes a second call harmless, as when a test has stopped the frontend and then the destructor
  // runs.
  if (frontend_pid_ <= 0) return;
  ::kill(frontend_pid_, SIGTERM);
  ::waitpid(frontend_pid_, nullptr, 0);
  // Once waited for, the pid may be given to another process, so it must not be signalled again.
  frontend_pid_ = -1;
}

}  // namespace tv::test
