/*
 * Brings up a keyring, a portal backend and the portal frontend as three child processes, then
 * waits for each one's name on the session bus. The constructor returns only when all three names
 * have an owner, so a program started afterwards finds its services.
 */
#include "support/desktop_portals.hpp"

#include <signal.h>

#include <stdexcept>

namespace tv::test {

using namespace std::chrono_literals;

namespace {
const std::filesystem::path installed_portals = "/usr/share/xdg-desktop-portal/portals";
}

// Does nothing for an empty optional, so a second call is harmless. The reset waits for a killed
// program to be reaped.
void end_child(std::optional<ChildProcess>& process) {
  if (!process) return;
  process->signal(SIGTERM);
  if (!process->wait_for(5s)) process->signal(SIGKILL);
  process.reset();
}

DesktopPortals::DesktopPortals(const SessionBus& bus, const std::filesystem::path& dir,
                               std::map<std::string, std::optional<std::string>> env, const std::string& portal,
                               const std::string& backend) {
  const auto portals = dir / "portals";
  std::filesystem::create_directories(portals);
  std::filesystem::copy_file(installed_portals / (portal + ".portal"), portals / (portal + ".portal"));
  const std::string backend_name = "org.freedesktop.impl.portal.desktop." + portal;
  // The daemon reads the unlocking password from standard input, which ChildProcess ties to
  // /dev/null, so a shell pipes it in.
  keyring_.emplace(ChildOptions{
      .argv = {"sh", "-c",
               "printf test-password | exec gnome-keyring-daemon --foreground --unlock --components=secrets"},
      .env = env,
      .output = dir / "keyring.log"});
  backend_.emplace(ChildOptions{.argv = {backend}, .env = env, .output = dir / "portal-backend.log"});
  // Set after the keyring and backend were given their copies of `env`, so only the frontend gets
  // it.
  env["XDG_DESKTOP_PORTAL_DIR"] = portals.string();
  frontend_.emplace(
      ChildOptions{.argv = {"/usr/libexec/xdg-desktop-portal", "-r"}, .env = env, .output = dir / "portal.log"});
  for (const std::string& name :
       {std::string("org.freedesktop.secrets"), backend_name, std::string("org.freedesktop.portal.Desktop")}) {
    // Those started are killed with the members.
    if (!bus.wait_owner(name.c_str(), 30s)) throw std::runtime_error(name + " did not come up");
  }
}

DesktopPortals::~DesktopPortals() {
  // Ended in the reverse order of their start, the frontend before the backend it calls.
  end_child(frontend_);
  end_child(backend_);
  end_child(keyring_);
}

}  // namespace tv::test
