#pragma once
// A headless KDE Plasma desktop of the test's own: kwin_wayland on a virtual
// output with Xwayland, on a session bus of its own that also carries the
// real xdg-desktop-portal with KDE's backend (GlobalShortcuts, RemoteDesktop)
// and an unlocked keyring. The test's keys go in through kwin's fake-input
// protocol, which kwin handles as the user's keyboard: its global shortcuts
// included. Everything is ended by its pid.

#include "support/child_process.hpp"
#include "support/desktop_portals.hpp"
#include "support/session_bus.hpp"
#include "support/wayland_desktop.hpp"

#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tv::test {

class KwinSession final : public WaylandDesktop {
 public:
  // False when kwin or KDE's portal backend is not installed: the caller skips.
  static bool installed();

  // Throws std::runtime_error when the desktop does not come up within 30 s.
  KwinSession();
  ~KwinSession() override;
  KwinSession(const KwinSession&) = delete;
  KwinSession& operator=(const KwinSession&) = delete;

  std::map<std::string, std::optional<std::string>> client_env() const override;
  // The environment of a program that runs in this Plasma session as the user
  // started it: both displays, the session bus, the session type and desktop.
  std::map<std::string, std::string> session_env() const;
  // Points this process's session bus (the keyring) at the session, before
  // anything in it opens the session bus.
  void use_in_this_process() const;

  const std::string& wayland_display() const { return socket_; }
  const SessionBus& bus() const { return *bus_; }

  // The keys (evdev codes) go down in order, or up in order, as on the
  // user's keyboard. False when kwin is gone.
  bool keys_down(std::initializer_list<unsigned> keys) const;
  bool keys_up(std::initializer_list<unsigned> keys) const;

  std::filesystem::path log() const { return dir_ / "kwin.log"; }

 private:
  struct Keyboard;
  void stop();
  void start_kwin();
  bool keys(std::initializer_list<unsigned> keys, bool down) const;

  std::filesystem::path dir_;
  std::string socket_;
  std::string x_display_;
  std::unique_ptr<SessionBus> bus_;
  std::optional<ChildProcess> kwin_;
  pid_t kwin_pid_ = -1;  // its X lock file carries it
  std::optional<DesktopPortals> portals_;
  std::unique_ptr<Keyboard> keyboard_;
};

}  // namespace tv::test
