#include "support/sway_session.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* sway_user = "tv-wayland";

bool on_path(const char* program) {
  return run_program({.argv = {"sh", "-c", std::string("command -v ") + program}}, 5s) == 0;
}

// The unprivileged user sway runs as under root, made on first use.
const passwd* unprivileged_user() {
  if (const passwd* user = getpwnam(sway_user)) return user;
  run_program({.argv = {"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", sway_user}},
              30s);
  const passwd* user = getpwnam(sway_user);
  if (user == nullptr) throw std::runtime_error("cannot create the user sway runs as");
  return user;
}

std::optional<std::string> find_socket(const std::filesystem::path& dir, std::string_view prefix) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && entry.is_socket(error)) return entry.path().string();
  }
  return std::nullopt;
}

}  // namespace

bool SwaySession::installed() { return on_path("sway"); }

SwaySession::SwaySession(const std::string& config) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tv-sway-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  std::ofstream(dir_ / "config") << "xwayland disable\n"
                                    "output HEADLESS-1 resolution 1280x720\n"
                                 << config << "\n";

  std::vector<std::string> argv{"sway", "-c", (dir_ / "config").string()};
  if (geteuid() == 0) {
    const passwd* user = unprivileged_user();
    if (chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("chown failed");
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(user->pw_uid),
                               "--regid=" + std::to_string(user->pw_gid), "--clear-groups", "--"});
  }
  chmod(dir_.c_str(), 0700);
  sway_.emplace(ChildOptions{.argv = argv,
                             .env = {{"XDG_RUNTIME_DIR", dir_.string()},
                                     {"HOME", dir_.string()},
                                     {"WLR_BACKENDS", "headless"},
                                     {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                     {"WLR_RENDERER", "pixman"},
                                     {"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt},
                                     {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
                             .output = log()});
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && !sway_->try_wait()) {
    auto socket = find_socket(dir_, "wayland-");
    if (socket && find_socket(dir_, "sway-ipc.")) {
      socket_ = *socket;
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  std::ifstream output(log());
  std::string text((std::istreambuf_iterator<char>(output)), {});
  sway_.reset();
  std::filesystem::remove_all(dir_);
  throw std::runtime_error("sway did not start: " + text);
}

SwaySession::~SwaySession() {
  sway_->signal(SIGTERM);
  if (!sway_->wait_for(5s)) sway_->signal(SIGKILL);
  sway_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::map<std::string, std::optional<std::string>> SwaySession::client_env() const {
  return {{"WAYLAND_DISPLAY", socket_},
          {"XDG_RUNTIME_DIR", dir_.string()},
          {"DISPLAY", std::nullopt},
          {"GDK_BACKEND", "wayland"}};
}

void SwaySession::use_in_this_process() const {
  for (const auto& [name, value] : client_env()) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

int SwaySession::swaymsg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"swaymsg", "-s", find_socket(dir_, "sway-ipc.").value_or("")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program({.argv = argv}, 10s);
}

}  // namespace tv::test
