#pragma once
// What a test desktop's session bus carries besides the compositor for a
// program run there: an unlocked keyring (the program keeps its sign-in in
// it) and the real xdg-desktop-portal in front of the desktop's own backend.
// Ended by their pids.

#include "support/child_process.hpp"
#include "support/session_bus.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tv::test {

class DesktopPortals {
 public:
  // `env` names the desktop (XDG_CURRENT_DESKTOP) and its displays; the
  // frontend sees only the desktop's own portal file `portal` (such as
  // "gnome"): every other installed backend would stand in for the
  // interfaces this one lacks (KDE's GlobalShortcuts on GNOME). `backend` is
  // the backend's program. Their output goes to `dir`. Throws when one does
  // not come up within 30 s.
  DesktopPortals(const SessionBus& bus, const std::filesystem::path& dir,
                 std::map<std::string, std::optional<std::string>> env, const std::string& portal,
                 const std::string& backend);
  ~DesktopPortals();
  DesktopPortals(const DesktopPortals&) = delete;
  DesktopPortals& operator=(const DesktopPortals&) = delete;

 private:
  std::optional<ChildProcess> keyring_;
  std::optional<ChildProcess> backend_;
  std::optional<ChildProcess> frontend_;
};

// Ends a program of the test: SIGTERM, SIGKILL when it outlives a grace.
void end_child(std::optional<ChildProcess>& process);

}  // namespace tv::test
