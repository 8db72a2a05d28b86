#pragma once
// A session D-Bus of a test desktop's own, as a desktop session has one: its
// compositor, portals and keyring register there, and D-Bus activation starts
// more of them. Everything connected to it is ended by its pid with the bus,
// since nothing but the test's desktop and its clients ever joins it.

#include "support/child_process.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace tv::test {

class SessionBus {
 public:
  // The bus socket goes into `dir`; `env` is the environment of the daemons
  // D-Bus activation starts. Throws when the bus does not come up.
  SessionBus(const std::filesystem::path& dir, const std::map<std::string, std::optional<std::string>>& env);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The address of the bus made in `dir`, known before it starts.
  static std::string address_in(const std::filesystem::path& dir);
  const std::string& address() const { return address_; }
  // The test's own connection to it.
  GDBusConnection* connection() const { return connection_; }

  // Waits until `name` has an owner; false when none came within `limit`.
  bool wait_owner(const char* name, std::chrono::milliseconds limit) const;

  // Ends every other process connected to the bus (SIGTERM, then SIGKILL
  // after a grace), the test's own process aside.
  void end_members() const;

 private:
  std::string address_;
  std::optional<ChildProcess> daemon_;
  GDBusConnection* connection_ = nullptr;
};

}  // namespace tv::test
