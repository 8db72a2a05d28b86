/*
 * Brings up a private session bus, then mutter on it, then the portals, and last a remote-desktop
 * session that serves as the keyboard; each step needs the ones before it. The files, the socket
 * and the logs live in one temporary directory, which goes last when the session ends. Readiness
 * is found by polling mutter's log, its socket and its bus name. Key events travel as D-Bus calls
 * to mutter, and the consent dialog is answered by such keys, with the focus of the target window
 * telling when the dialog came and went.
 */
#include "support/mutter_session.hpp"

#include "support/temp_dir.hpp"
#include "support/xwayland_files.hpp"

#include <gio/gio.h>
#include <linux/input-event-codes.h>

#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tv::test {
namespace {

using namespace std::chrono_literals;

constexpr auto start_limit = 30s;
constexpr auto dialog_settle = 1s;
constexpr auto key_gap = 200ms;
// Mutter gets this bare name and makes the socket in XDG_RUNTIME_DIR; clients get the full path in
// socket_, which works whatever their own runtime directory is.
constexpr const char* socket_name = "wayland-tv";
constexpr const char* remote_desktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* portal_backend = "/usr/libexec/xdg-desktop-portal-gnome";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A method of mutter's remote-desktop API; false when it failed.
bool call_mutter(GDBusConnection* bus, const std::string& path, const char* interface, const char* method,
                 GVariant* parameters, GVariant** reply = nullptr) {
  GError* error = nullptr;
  // Consumes a floating `parameters`, so callers pass a fresh g_variant_new and release nothing.
  // It blocks for at most 5000 ms.
  GVariant* result = g_dbus_connection_call_sync(bus, remote_desktop, path.c_str(), interface, method, parameters,
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (result == nullptr) {
    g_error_free(error);
    return false;
  }
  // With `reply` the caller owns the result and must unref it; after a failure `reply` is left as
  // it was.
  if (reply) {
    *reply = result;
  } else {
    g_variant_unref(result);
  }
  return true;
}

}  // namespace

bool MutterSession::installed() {
  return std::filesystem::exists("/usr/bin/mutter") && std::filesystem::exists(portal_backend);
}

// A constructor that throws gets no destructor call, so the catch runs stop() itself before
// passing the error on.
MutterSession::MutterSession() : dir_(make_temp_dir()) {
  socket_ = (dir_ / socket_name).string();
  try {
    // What D-Bus activation hands the daemons it starts, as a GNOME session would.
    bus_ = std::make_unique<SessionBus>(dir_, client_env());
    start_mutter();
    portals_.emplace(*bus_, dir_, client_env(), "gnome", portal_backend);
    open_keyboard();
  } catch (...) {
    stop();
    throw;
  }
}

MutterSession::~MutterSession() { stop(); }

// Takes down in reverse order of the start, and also copes with a start that got only part of the
// way. The clients of the bus end before the bus does, and the directory they write to goes last.
void MutterSession::stop() {
  portals_.reset();
  end_child(mutter_);
  bus_.reset();
  // The pid is kept apart from mutter_ so that it is still known here, once the child has been
  // ended.
  if (mutter_pid_ > 0) remove_x_files_of(mutter_pid_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// The constructor calls this before bus_ exists, so the bus address is derived from the directory
// and not asked of bus_.
std::map<std::string, std::optional<std::string>> MutterSession::client_env() const {
  return {{"WAYLAND_DISPLAY", socket_},
          {"XDG_RUNTIME_DIR", dir_.string()},
          {"HOME", dir_.string()},
          {"XDG_CURRENT_DESKTOP", "GNOME"},
          {"XDG_SESSION_TYPE", "wayland"},
          // No dconf service on the bus: settings stay in each process.
          {"GSETTINGS_BACKEND", "memory"},
          {"DBUS_SESSION_BUS_ADDRESS", SessionBus::address_in(dir_)},
          {"DISPLAY", std::nullopt},
          {"GDK_BACKEND", "wayland"}};
}

// Needs a finished start: start_mutter fills in the X display and the cookie path, and bus_ must
// exist.
std::map<std::string, std::string> MutterSession::session_env() const {
  return {{"WAYLAND_DISPLAY", socket_},     {"DISPLAY", x_display_},
          {"XAUTHORITY", xauthority_},      {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
          {"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_SESSION_TYPE", "wayland"}};
}

void MutterSession::use_in_this_process() const {
  // The 1 replaces a value inherited from the user's own session; with 0 that one would stay in
  // force.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  setenv("XAUTHORITY", xauthority_.c_str(), 1);
}

void MutterSession::start_mutter() {
  mutter_.emplace(ChildOptions{.argv = {"mutter", "--headless", "--wayland", "--virtual-monitor", "1280x720",
                                        std::string("--wayland-display=") + socket_name},
                               .env = client_env(),
                               .output = log()});
  mutter_pid_ = mutter_->pid();
  // "Using public X11 display :0, (using :1 for managed services)"
  const std::regex x_line("Using public X11 display (:[0-9]+)");
  auto deadline = std::chrono::steady_clock::now() + start_limit;
  std::smatch found;
  // Ends early when mutter exits, so a failed launch is reported at once and not after the full 30
  // s.
  while (std::chrono::steady_clock::now() < deadline && !mutter_->try_wait()) {
    std::string text = read_file(log());
    // All three signs are needed: the log line gives the X display, the socket lets Wayland
    // clients in, and the bus name answers open_keyboard's calls. A wait of 0 ms keeps the pace
    // with this loop's own sleep.
    if (std::regex_search(text, found, x_line) && std::filesystem::exists(socket_) &&
        bus_->wait_owner(remote_desktop, 0ms)) {
      // The match points into `text`, which lives for this pass only, so the display is copied out
      // here: for the sample line above, ":0".
      x_display_ = found[1];
      // The cookie file's name ends in a part that differs from run to run, so it is looked up by
      // its prefix.
      for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth."))
          xauthority_ = entry.path().string();
      }
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("mutter did not start: " + read_file(log()));
}

void MutterSession::open_keyboard() {
  GVariant* created = nullptr;
  if (!call_mutter(bus_->connection(), "/org/gnome/Mutter/RemoteDesktop", remote_desktop, "CreateSession", nullptr,
                   &created)) {
    throw std::runtime_error("mutter's remote desktop made no session");
  }
  const char* path = nullptr;
  // "&o" borrows the path from `created`, so it must be copied to keyboard_session_ before the
  // unref.
  g_variant_get(created, "(&o)", &path);
  keyboard_session_ = path;
  g_variant_unref(created);
  // Mutter adds the session's keyboard to the seat at its first key: until
  // then the seat has none, and no window gets the keyboard focus.
  if (!call_mutter(bus_->connection(), keyboard_session_, "org.gnome.Mutter.RemoteDesktop.Session", "Start",
                   nullptr) ||
      !press({KEY_LEFTSHIFT})) {
    throw std::runtime_error("mutter's remote desktop session did not start");
  }
}

bool MutterSession::key(unsigned code, bool down) const {
  return call_mutter(bus_->connection(), keyboard_session_, "org.gnome.Mutter.RemoteDesktop.Session",
                     "NotifyKeyboardKeycode", g_variant_new("(ub)", code, down));
}

bool MutterSession::keys_down(std::initializer_list<unsigned> keys) const {
  bool sent = true;
  // key() stands before `&& sent` so that the remaining keys are still sent after one failed; the
  // other way round, a failure would skip them.
  for (unsigned code : keys) sent = key(code, true) && sent;
  return sent;
}

bool MutterSession::keys_up(std::initializer_list<unsigned> keys) const {
  bool sent = true;
  for (unsigned code : keys) sent = key(code, false) && sent;
  return sent;
}

// Releases even when a press failed, so that no key stays held for the next chord. {KEY_LEFTALT,
// KEY_S} gives Alt down, S down, S up, Alt up.
bool MutterSession::press(std::initializer_list<unsigned> keys) const {
  const bool down = keys_down(keys);
  bool up = true;
  for (auto code = std::rbegin(keys); code != std::rend(keys); ++code) up = key(*code, false) && up;
  return down && up;
}

// The limit holds for each of the two focus waits, not for their sum: with 20 s, sharing may take
// about 40 s, plus 1.4 s of pauses (1 s, then twice 200 ms).
bool MutterSession::answer_consent(WaylandEntry& target, bool share, std::chrono::milliseconds limit) const {
  if (!target.wait_focus_lost(limit)) return false;
  // The dialog has the focus before it takes keys, and nothing on the bus
  // says when it does: keys sent at once go astray (a Tab reaching Cancel).
  std::this_thread::sleep_for(dialog_settle);
  // The target getting the focus back is the sign that the dialog has closed.
  if (!share) return press({KEY_ESC}) && target.wait_focus(limit);
  // "Share" is insensitive until the switch "Allow remote interaction", the
  // first stop of Tab, is on.
  for (unsigned key : {KEY_TAB, KEY_SPACE}) {
    if (!press({key})) return false;
    std::this_thread::sleep_for(key_gap);
  }
  return press({KEY_LEFTALT, KEY_S}) && target.wait_focus(limit);
}

}  // namespace tv::test
