#pragma once
// A headless sway compositor of the test's own: a Wayland desktop with wlr
// data-control and virtual keyboards, no screen, no input devices, and on
// request its own Xwayland, where a user's session runs X programs. sway
// refuses to run as root, so under root it runs as an unprivileged user made
// for the tests ("tv-wayland"), and root is let into its Xwayland. Ended by
// its pid, its runtime directory and its Xwayland's files removed.

#include "support/child_process.hpp"
#include "support/wayland_desktop.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tv::test {

enum class Xwayland { off, on };

class SwaySession final : public WaylandDesktop {
 public:
  // False when sway is not installed: the caller skips.
  static bool installed();

  // `config` is added to a configuration with one output. Throws
  // std::runtime_error when sway (and its Xwayland) do not come up within 20 s.
  explicit SwaySession(const std::string& config = "", Xwayland xwayland = Xwayland::off);
  ~SwaySession() override;
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // WAYLAND_DISPLAY for a client: the socket's full path.
  const std::string& wayland_display() const { return socket_; }
  // DISPLAY of sway's Xwayland (":1"); empty without one.
  const std::string& x_display() const { return x_display_; }
  std::map<std::string, std::optional<std::string>> client_env() const override;
  // Points this process's own Wayland clients at the desktop.
  void use_in_this_process() const;

  // Runs `swaymsg` with `args` against this sway; its exit code.
  int swaymsg(const std::vector<std::string>& args) const;

  // Where sway's output goes, for a failing test's message.
  std::filesystem::path log() const { return dir_ / "sway.log"; }

 private:
  bool xwayland_ready(const std::vector<std::string>& as_sway_user);

  std::filesystem::path dir_;  // sway's runtime directory, owned by its user
  std::string socket_;
  std::string x_display_;
  pid_t xwayland_pid_ = 0;
  std::optional<ChildProcess> sway_;
};

}  // namespace tv::test
