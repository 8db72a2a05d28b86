/*
 * Runs sway without a screen in a temporary directory that holds its configuration, sockets and
 * log. The constructor writes the configuration, picks the user, starts sway and polls until both
 * sockets exist and, if asked for, Xwayland answers. Clients then get the address from
 * client_env() or use_in_this_process(), and swaymsg() controls the running compositor. The
 * destructor ends sway before it removes the files.
 */
#include "support/sway_session.hpp"

#include "support/xwayland_files.hpp"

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

// `command -v` is built into the shell, hence the sh. The name goes into the command line
// unquoted, so it has to be a plain word.
bool on_path(const char* program) {
  return run_program({.argv = {"sh", "-c", std::string("command -v ") + program}}, 5s) == 0;
}

// The unprivileged user sway runs as under root, made on first use.
const passwd* unprivileged_user() {
  // getpwnam() returns storage that a later lookup may overwrite, so the caller should take what
  // it needs at once.
  if (const passwd* user = getpwnam(sway_user)) return user;
  run_program({.argv = {"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", sway_user}},
              30s);
  const passwd* user = getpwnam(sway_user);
  if (user == nullptr) throw std::runtime_error("cannot create the user sway runs as");
  return user;
}

// Gives the full path of the first match, or nothing when the directory cannot be read.
std::optional<std::string> find_socket(const std::filesystem::path& dir, std::string_view prefix) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    // The socket test matters: "wayland-1" has a "wayland-1.lock" beside it, a regular file with
    // the same prefix.
    if (name.starts_with(prefix) && entry.is_socket(error)) return entry.path().string();
  }
  return std::nullopt;
}

// With Xwayland, sway hands its DISPLAY to the programs it starts, as in a
// user's session: one of them writes it down for the test.
std::string xwayland_lines(Xwayland xwayland, const std::filesystem::path& display_file) {
  if (xwayland == Xwayland::off) return "xwayland disable\n";
  const std::string file = display_file.string();
  // `force` starts Xwayland at once instead of at the first X client. The name is written to a
  // .tmp file and then renamed, so a reader finds either no file or a complete one.
  return "xwayland force\nexec sh -c 'echo \"$DISPLAY\" > " + file + ".tmp && mv " + file + ".tmp " + file + "'\n";
}

}  // namespace

bool SwaySession::installed() { return on_path("sway"); }

SwaySession::SwaySession(const std::string& config, Xwayland xwayland) {
  // mkdtemp() replaces the X's in place, so the pattern has to be a writable string; afterwards it
  // holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "tv-sway-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // The temporary stream closes at the end of this statement, so the configuration is fully on
  // disk before sway starts. The caller's lines come last, after the output's own.
  std::ofstream(dir_ / "config") << xwayland_lines(xwayland, dir_ / "display")
                                 << "output HEADLESS-1 resolution 1280x720\n"
                                 << config << "\n";

  std::vector<std::string> as_sway_user;
  std::vector<std::string> argv{"sway", "-c", (dir_ / "config").string()};
  if (geteuid() == 0) {
    const passwd* user = unprivileged_user();
    // sway makes its sockets in this directory, so the user it runs as has to own it.
    if (chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("chown failed");
    as_sway_user = {"setpriv", "--reuid=" + std::to_string(user->pw_uid), "--regid=" + std::to_string(user->pw_gid),
                    "--clear-groups", "--"};
    // setpriv replaces itself with sway, so the child's pid is sway's own and the destructor's
    // signals reach it.
    argv.insert(argv.begin(), as_sway_user.begin(), as_sway_user.end());
  }
  chmod(dir_.c_str(), 0700);
  // The headless backend and the pixman software renderer need neither a screen nor a GPU. The
  // entries without a value are the variables that would point at a surrounding desktop.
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
    // Evaluated left to right, so Xwayland is not asked before both sockets exist.
    if (socket && find_socket(dir_, "sway-ipc.") && (xwayland == Xwayland::off || xwayland_ready(as_sway_user))) {
      socket_ = *socket;
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  // A constructor that throws gets no destructor call, so the cleanup is done here. The log is
  // read first, since it lies in the directory about to be removed.
  std::ifstream output(log());
  std::string text((std::istreambuf_iterator<char>(output)), {});
  sway_.reset();
  std::filesystem::remove_all(dir_);
  throw std::runtime_error("sway did not start: " + text);
}

// Xwayland takes clients once its display answers; under root, only the
// sway user's until that user lets root in.
bool SwaySession::xwayland_ready(const std::vector<std::string>& as_sway_user) {
  // Called on each poll; the display's name is kept once read, and later calls go straight to the
  // xhost check.
  if (x_display_.empty()) {
    std::ifstream file(dir_ / "display");
    if (!(file >> x_display_)) return false;
  }
  std::vector<std::string> allow_root = as_sway_user;
  allow_root.insert(allow_root.end(), {"xhost", "+si:localuser:root"});
  // Without root, a plain xhost shows that the display answers. Under root, the sway user runs it
  // and adds root to the access list, so one command both tests the display and opens it.
  const bool answered = run_program({.argv = as_sway_user.empty() ? std::vector<std::string>{"xhost"} : allow_root,
                                     .env = {{"DISPLAY", x_display_}}},
                                    5s) == 0;
  if (!answered) return false;
  // Display ":1" gives "/tmp/.X1-lock", where the X server writes its pid. If that cannot be read,
  // the pid stays 0 and the destructor removes no X files.
  std::ifstream lock("/tmp/.X" + x_display_.substr(1) + "-lock");
  long pid = 0;
  if (lock >> pid) xwayland_pid_ = static_cast<pid_t>(pid);
  return true;
}

SwaySession::~SwaySession() {
  // sway gets 5 seconds to end by itself before SIGKILL. The X files and the directory are removed
  // after that, when sway no longer uses them.
  sway_->signal(SIGTERM);
  if (!sway_->wait_for(5s)) sway_->signal(SIGKILL);
  sway_.reset();
  if (xwayland_pid_ > 0) remove_x_files_of(xwayland_pid_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// DISPLAY has no value even when Xwayland runs, so these clients use Wayland; an X client takes
// x_display() instead.
std::map<std::string, std::optional<std::string>> SwaySession::client_env() const {
  return {{"WAYLAND_DISPLAY", socket_},
          {"XDG_RUNTIME_DIR", dir_.string()},
          {"DISPLAY", std::nullopt},
          {"GDK_BACKEND", "wayland"}};
}

void SwaySession::use_in_this_process() const {
  // Changes the environment of the whole process, and the former values are not kept.
  for (const auto& [name, value] : client_env()) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

int SwaySession::swaymsg(const std::vector<std::string>& args) const {
  // Looks the socket up on each call, as the constructor checks that it exists but does not store
  // its path.
  std::vector<std::string> argv{"swaymsg", "-s", find_socket(dir_, "sway-ipc.").value_or("")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program({.argv = argv}, 10s);
}

}  // namespace tv::test
