#pragma once
// A headless sway compositor of the test's own: a Wayland desktop with wlr
// data-control and virtual keyboards, no screen, no input devices. sway
// refuses to run as root, so under root it runs as an unprivileged user made
// for the tests ("tv-wayland"). Ended by its pid, its runtime directory removed.

#include "support/child_process.hpp"
#include "support/wayland_desktop.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tv::test {

class SwaySession final : public WaylandDesktop {
 public:
  // False when sway is not installed: the caller skips.
  static bool installed();

  // `config` is added to a configuration with no Xwayland and one output.
  // Throws std::runtime_error when sway does not come up within 20 s.
  explicit SwaySession(const std::string& config = "");
  ~SwaySession() override;
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // WAYLAND_DISPLAY for a client: the socket's full path.
  const std::string& wayland_display() const { return socket_; }
  std::map<std::string, std::optional<std::string>> client_env() const override;
  // Points this process's own Wayland clients at the desktop.
  void use_in_this_process() const;

  // Runs `swaymsg` with `args` against this sway; its exit code.
  int swaymsg(const std::vector<std::string>& args) const;

  // Where sway's output goes, for a failing test's message.
  std::filesystem::path log() const { return dir_ / "sway.log"; }

 private:
  std::filesystem::path dir_;  // sway's runtime directory, owned by its user
  std::string socket_;
  std::optional<ChildProcess> sway_;
};

}  // namespace tv::test
