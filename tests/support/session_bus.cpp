/*
 * Starts a private dbus-daemon and keeps one connection to it, through which everything else is
 * asked. The constructor polls until the daemon accepts that connection; wait_owner() and
 * end_members() then query the daemon's own interface over it. The destructor relies on that order
 * in reverse: the members are found and ended while the connection and the daemon still work, and
 * the daemon goes last.
 */
#include "support/session_bus.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tv::test {
namespace {

using namespace std::chrono_literals;

// Returns null on an error, after 2 seconds without an answer, or when the reply is not of
// `reply_type`. Otherwise the caller owns the reply and has to unref it.
GVariant* call_bus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* reply_type) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, parameters, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 2000,
                                     nullptr, nullptr);
}

bool has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = call_bus(bus, "NameHasOwner", g_variant_new("(s)", name), "(b)");
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// The pids behind the unique names on the bus.
std::vector<pid_t> member_pids(GDBusConnection* bus) {
  std::vector<pid_t> pids;
  GVariant* names = call_bus(bus, "ListNames", nullptr, "(as)");
  if (names == nullptr) return pids;
  GVariantIter* iter = nullptr;
  const char* name = nullptr;
  g_variant_get(names, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &name)) {
    // Unique names such as ":1.5" start with a colon, one for each connection. Well-known names
    // are skipped, as they belong to connections listed anyway.
    if (name[0] != ':') continue;
    GVariant* pid = call_bus(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
    // A client can leave between the two calls; it then has no pid to report and is passed over.
    if (pid == nullptr) continue;
    guint32 value = 0;
    g_variant_get(pid, "(u)", &value);
    g_variant_unref(pid);
    // Leaves out the test's own process, which would otherwise be killed by end_members(). A
    // process with two connections appears twice.
    if (static_cast<pid_t>(value) != getpid()) pids.push_back(static_cast<pid_t>(value));
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return pids;
}

}  // namespace

std::string SessionBus::address_in(const std::filesystem::path& dir) {
  return "unix:path=" + (dir / "bus").string();
}

SessionBus::SessionBus(const std::filesystem::path& dir,
                       const std::map<std::string, std::optional<std::string>>& env)
    : address_(address_in(dir)) {
  daemon_.emplace(
      ChildOptions{.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_},
                   .env = env,
                   .output = dir / "bus.log"});
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // The first attempts may fail because the daemon has not made its socket yet. An exited daemon
  // ends the loop early instead of using up the 10 seconds.
  while (connection_ == nullptr && std::chrono::steady_clock::now() < deadline && !daemon_->try_wait()) {
    connection_ = g_dbus_connection_new_for_address_sync(address_.c_str(),
                                                         static_cast<GDBusConnectionFlags>(
                                                             G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                         nullptr, nullptr, nullptr);
    if (connection_ == nullptr) std::this_thread::sleep_for(20ms);
  }
  if (connection_ == nullptr) throw std::runtime_error("the test desktop's session bus did not start");
  // With exit-on-close set, GDBus would end the test process when the bus goes away.
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
}

SessionBus::~SessionBus() {
  // Has to come first, as the members are found by asking the daemon over `connection_`.
  end_members();
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  daemon_->signal(SIGTERM);
  if (!daemon_->wait_for(5s)) daemon_->signal(SIGKILL);
}

// Asks before looking at the clock, so a name already owned gives true even with a limit of 0.
bool SessionBus::wait_owner(const char* name, std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!has_owner(connection_, name)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void SessionBus::end_members() const {
  std::vector<pid_t> pids = member_pids(connection_);
  for (pid_t pid : pids) ::kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // Leaving the bus is what counts as ended here, and a failed listing also reads as empty.
  while (!member_pids(connection_).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  // Lists the members anew, so SIGKILL goes to those still connected and not to a pid from the
  // first list that has since left. One that joined during the grace is killed as well.
  for (pid_t pid : member_pids(connection_)) ::kill(pid, SIGKILL);
}

}  // namespace tv::test
