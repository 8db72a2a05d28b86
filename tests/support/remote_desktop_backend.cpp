/*
 * Serves a small RemoteDesktop portal interface on a bus and keeps a record of what is called on
 * it. BusService hands method calls to Impl::call(), which appends to `seen`, answers according to
 * the settings the test made, and wakes wait_for(). Property reads go to Impl::property(). The
 * test's thread and the service's handlers share this state under one mutex, so nothing that waits
 * for the bus may hold it. The service has to end before the rest of Impl is torn down.
 */
#include "support/remote_desktop_backend.hpp"

#include "support/bus_service.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tv::test {
namespace {

// The format strings in call() have to match the `in` arguments declared here, in type and order:
// g_variant_get() does not convert. The replies likewise have to match the `out` arguments.
constexpr const char* backend_xml = R"xml(<node>
  <interface name="org.freedesktop.impl.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeycode">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keycode" direction="in"/><arg type="u" name="state" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// Serves both as AvailableDeviceTypes and as the `devices` of a successful Start, so what is
// offered and what is granted agree.
constexpr std::uint32_t keyboard = 1;

// The "a{sv}" format ends the builder and takes its contents, so a caller must not clear or reuse
// `results` afterwards. Branches of call() that do not come through here clear the builder
// themselves.
GVariant* answer(std::uint32_t response, GVariantBuilder* results) {
  return g_variant_new("(ua{sv})", response, results);
}

}  // namespace

struct FakeRemoteDesktopBackend::Impl {
  std::unique_ptr<BusService> service;
  mutable std::mutex mutex;
  std::condition_variable changed;
  Seen seen;
  // Three cases: 0 accepts and adds results, another number is sent back with empty results, and
  // no value keeps the call waiting in `unanswered`.
  std::optional<std::uint32_t> start_response = 0;
  // Start calls still owed a reply; the destructor answers them with an error, so that no caller
  // is left waiting and each invocation is released.
  std::vector<GDBusMethodInvocation*> unanswered;
  std::uint32_t version = 1;
  std::optional<std::string> restore_token;

  // Runs for each incoming call, with the lock held from recording to reply: a test that sees the
  // call through seen() or wait_for() sees its whole record.
  void call(const char*, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    std::lock_guard lock(mutex);
    const std::string name = method;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (name == "CreateSession") {
      const char* session = nullptr;
      // The & formats borrow pointers from `parameters` and the nullptr places are skipped, so
      // nothing needs freeing; push_back copies the path into a string.
      g_variant_get(parameters, "(&o&o&s@a{sv})", nullptr, &session, nullptr, nullptr);
      seen.sessions.push_back(session);
      g_dbus_method_invocation_return_value(invocation, answer(0, &results));
    } else if (name == "SelectDevices") {
      GVariant* options = nullptr;
      g_variant_get(parameters, "(&o&o&s@a{sv})", nullptr, nullptr, nullptr, &options);
      Selection selection;
      // A missing key leaves the default: `types` stays 0, and the two optionals below stay empty,
      // which tells "not sent" from "sent as 0".
      g_variant_lookup(options, "types", "u", &selection.types);
      std::uint32_t mode = 0;
      if (g_variant_lookup(options, "persist_mode", "u", &mode)) selection.persist_mode = mode;
      const char* token = nullptr;
      // The token points into `options`, so it is copied into the selection before `options` is
      // released.
      if (g_variant_lookup(options, "restore_token", "&s", &token)) selection.restore_token = token;
      g_variant_unref(options);
      seen.selections.push_back(selection);
      g_dbus_method_invocation_return_value(invocation, answer(0, &results));
    } else if (name == "Start") {
      ++seen.starts;
      // With no response set, the invocation is kept and the unused builder is cleared here, since
      // answer() will not consume it.
      if (!start_response) {
        unanswered.push_back(invocation);
        g_variant_builder_clear(&results);
      } else if (*start_response == 0) {
        g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(keyboard));
        if (restore_token) {
          g_variant_builder_add(&results, "{sv}", "restore_token", g_variant_new_string(restore_token->c_str()));
        }
      }
      // Tests the same setting as above: a kept invocation must not be answered now, as a D-Bus
      // call gets one reply. With a response of 1, the results go out as an empty dictionary.
      if (start_response) g_dbus_method_invocation_return_value(invocation, answer(*start_response, &results));
    } else if (name == "NotifyKeyboardKeycode") {
      std::int32_t code = 0;
      std::uint32_t state = 0;
      g_variant_get(parameters, "(&o@a{sv}iu)", nullptr, nullptr, &code, &state);
      // State 1 is a press and any other value a release: code 30 with state 1 is recorded as {30,
      // true}.
      seen.keys.push_back({code, state == 1});
      // The method declares no `out` arguments, so the reply is empty and the builder goes unused.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      g_variant_builder_clear(&results);
    }
    changed.notify_all();
  }

  // Anything but "version" yields the device types, which is enough because the interface declares
  // just these two properties.
  GVariant* property(const char* name) {
    std::lock_guard lock(mutex);
    return g_variant_new_uint32(std::string_view(name) == "version" ? version : keyboard);
  }
};

FakeRemoteDesktopBackend::FakeRemoteDesktopBackend(const std::string& address, const std::string& name)
    : impl_(std::make_unique<Impl>()) {
  // The handlers capture a plain pointer to Impl, so Impl has to exist before the service starts
  // and outlast it.
  impl_->service = std::make_unique<BusService>(
      address, name, backend_xml,
      [impl = impl_.get()](const char* interface, const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation) {
        impl->call(interface, method, parameters, invocation);
      },
      [impl = impl_.get()](const char*, const char* property) { return impl->property(property); });
}

// The service's thread ends before what it serves.
FakeRemoteDesktopBackend::~FakeRemoteDesktopBackend() {
  // `service` is the first member of Impl and would by default be destroyed last, after the mutex
  // and the records its handlers use, hence the explicit reset. It also means that `unanswered` no
  // longer grows during the loop below.
  impl_->service.reset();
  for (GDBusMethodInvocation* invocation : impl_->unanswered) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "ended");
  }
}

FakeRemoteDesktopBackend::Seen FakeRemoteDesktopBackend::seen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

// Affects Starts that arrive afterwards; one already kept in `unanswered` stays there until the
// destructor.
void FakeRemoteDesktopBackend::answer_start_with(std::optional<std::uint32_t> response) {
  std::lock_guard lock(impl_->mutex);
  impl_->start_response = response;
}

// Read at the next property request. No change signal is sent, so a frontend that has already read
// the version is not told.
void FakeRemoteDesktopBackend::set_version(std::uint32_t version) {
  std::lock_guard lock(impl_->mutex);
  impl_->version = version;
}

void FakeRemoteDesktopBackend::give_restore_token(std::string token) {
  std::lock_guard lock(impl_->mutex);
  impl_->restore_token = std::move(token);
}

// Does nothing when no session was ever created.
void FakeRemoteDesktopBackend::close_session() {
  std::string session;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->seen.sessions.empty()) return;
    // Copied so that the lock can be dropped before the signal and the calls below: the frontend
    // may call this backend meanwhile, and call() needs the same mutex.
    session = impl_->seen.sessions.back();
  }
  impl_->service->emit(session, "org.freedesktop.impl.portal.Session", "Closed", nullptr);
  // The frontend tells its client, then takes the session's object off the bus.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Reads a property of the session's object as a probe: a reply means the object is still
    // there. A null reply of any kind, a timeout included, counts as gone.
    GVariant* reply = g_dbus_connection_call_sync(impl_->service->connection(), "org.freedesktop.portal.Desktop",
                                                  session.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", "org.freedesktop.portal.Session", "version"),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply == nullptr) return;
    g_variant_unref(reply);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the portal frontend kept a closed session");
}

// `done` runs with the mutex held, so it must look only at its argument; calling seen() from it
// would deadlock. It is tested before the first wait too, so calls recorded earlier count, and on
// timeout its last result is returned.
bool FakeRemoteDesktopBackend::wait_for(const std::function<bool(const Seen&)>& done,
                                        std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, limit, [&] { return done(impl_->seen); });
}

}  // namespace tv::test
