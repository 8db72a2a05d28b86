#pragma once
// The real xdg-desktop-portal on a private session bus, in front of a
// GlobalShortcuts backend and a RemoteDesktop backend
// (tests/support/remote_desktop_backend.hpp) of the test's own: the portal
// clients' contracts without a compositor. The backend records what the frontend hands it and
// binds what it is asked to as a desktop would: a trigger it can bind is
// listed back as its trigger text; an empty one, or one the test marks as a
// clash, is listed back without a trigger.
#include "support/remote_desktop_backend.hpp"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace tv::test {

struct ListedShortcut {
  std::string id;
  std::string trigger;  // the preferred trigger asked for

  friend bool operator==(const ListedShortcut&, const ListedShortcut&) = default;
};

class FakeShortcutsBackend {
 public:
  // What the frontend passed on, as the backend saw it.
  struct Seen {
    std::vector<std::string> session_handles;  // of CreateSession
    std::vector<std::string> session_tokens;   // "session_handle_token" inside CreateSession's options, when passed
    std::vector<std::vector<ListedShortcut>> created_with;  // "shortcuts" of CreateSession's options
    std::vector<std::vector<ListedShortcut>> bound;         // BindShortcuts' lists
    int listings = 0;
  };

  // Owns `name` on the bus at `address` and serves the backend there.
  FakeShortcutsBackend(const std::string& address, const std::string& name);
  ~FakeShortcutsBackend();

  Seen seen() const;
  // Binds the list CreateSession's options carry, as KDE Plasma 5.27 does;
  // by default only BindShortcuts binds (GNOME).
  void bind_from_create_session();
  // Triggers the desktop takes but will never fire.
  void clash_with(std::string trigger);
  // The press and release of a bound shortcut, timestamp 0 as KDE sends it.
  void activate(const std::string& id);
  void deactivate(const std::string& id);
  // Waits until `done` holds for what was seen, at most `limit`.
  bool wait_for(const std::function<bool(const Seen&)>& done, std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A session bus of the test's own, then the portal frontend on it, with
// portal files naming the fake backends. Everything started here ends by its pid.
class PortalDesktop {
 public:
  PortalDesktop();
  ~PortalDesktop();

  const std::string& bus_address() const { return bus_address_; }
  FakeShortcutsBackend& backend() { return *backend_; }
  FakeRemoteDesktopBackend& remote_desktop() { return *remote_desktop_; }
  // Starts (again) the frontend and waits until it owns its name.
  void start_frontend();
  // Ends the frontend, as a crash would; its name leaves the bus.
  void stop_frontend();

 private:
  std::string dir_;
  std::string bus_address_;
  pid_t bus_pid_ = -1;
  pid_t frontend_pid_ = -1;
  std::unique_ptr<FakeShortcutsBackend> backend_;
  std::unique_ptr<FakeRemoteDesktopBackend> remote_desktop_;
};

}  // namespace tv::test
