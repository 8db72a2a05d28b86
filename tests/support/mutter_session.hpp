#pragma once
// A headless GNOME desktop of the test's own: mutter with one virtual monitor
// and Xwayland, on a session bus of its own that also carries the real
// xdg-desktop-portal with GNOME's backend (the RemoteDesktop portal and its
// consent dialog) and an unlocked keyring. No screen, no input devices: the
// test's keys go through a remote-desktop session of mutter's own private API
// (test-only; a program must go through the portal). Everything is ended by
// its pid; only the X lock files and sockets of our Xwayland are removed.

#include "support/child_process.hpp"
#include "support/desktop_portals.hpp"
#include "support/session_bus.hpp"
#include "support/wayland_desktop.hpp"
#include "support/wayland_entry.hpp"

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tv::test {

class MutterSession final : public WaylandDesktop {
 public:
  // False when mutter or GNOME's portal backend is not installed: the caller skips.
  static bool installed();

  // Throws std::runtime_error when the desktop does not come up within 30 s.
  MutterSession();
  ~MutterSession() override;
  MutterSession(const MutterSession&) = delete;
  MutterSession& operator=(const MutterSession&) = delete;

  std::map<std::string, std::optional<std::string>> client_env() const override;
  // The environment of a program that runs in this GNOME session as the user
  // started it: both displays, the session bus, the session type and desktop.
  std::map<std::string, std::string> session_env() const;
  // Points this process's session bus (the keyring) and X cookie at the
  // session, before anything in it opens the session bus. Its own GTK
  // windows stay on $DISPLAY.
  void use_in_this_process() const;

  // The socket's full path, Xwayland's display (":N") and its cookie file.
  const std::string& wayland_display() const { return socket_; }
  const std::string& x_display() const { return x_display_; }
  const std::string& xauthority() const { return xauthority_; }
  const SessionBus& bus() const { return *bus_; }

  // Presses the keys (evdev codes) in order and releases them in reverse, as
  // the user's keyboard; they go to the focused window. False when mutter
  // refused them.
  bool press(std::initializer_list<unsigned> keys) const;
  // Only presses, or only releases, the keys in order: a chord the user holds.
  bool keys_down(std::initializer_list<unsigned> keys) const;
  bool keys_up(std::initializer_list<unsigned> keys) const;

  // Answers the RemoteDesktop portal's consent dialog as the user does, once
  // it has taken the focus from `target`: "Allow remote interaction" then
  // "Share" (Alt+S), or Escape. False when no dialog came, or it did not
  // close, within `limit`.
  bool answer_consent(WaylandEntry& target, bool share,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  // Where mutter's output goes, for a failing test's message.
  std::filesystem::path log() const { return dir_ / "mutter.log"; }

 private:
  // Ends everything started so far; the destructor and a failed start.
  void stop();
  void start_mutter();
  void open_keyboard();
  bool key(unsigned code, bool down) const;

  std::filesystem::path dir_;  // the session's runtime directory and home
  std::string socket_;
  std::string x_display_;
  std::string xauthority_;
  std::unique_ptr<SessionBus> bus_;
  std::optional<ChildProcess> mutter_;
  pid_t mutter_pid_ = -1;  // its X lock files carry it
  std::optional<DesktopPortals> portals_;
  std::string keyboard_session_;  // the object path of our remote-desktop session
};

}  // namespace tv::test
