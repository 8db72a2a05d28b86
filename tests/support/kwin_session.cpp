#include "support/kwin_session.hpp"

#include "support/temp_dir.hpp"
#include "support/xwayland_files.hpp"

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* socket_name = "wayland-tv";
constexpr const char* portal_backend = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

// A Wayland connection of the test's own with kwin's fake input.
struct KwinSession::Keyboard {
  wl_display* display = nullptr;
  org_kde_kwin_fake_input* input = nullptr;

  explicit Keyboard(const std::string& socket) : display(wl_display_connect(socket.c_str())) {
    if (display == nullptr) throw std::runtime_error("no connection to kwin");
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{
        .global =
            [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
              auto* self = static_cast<Keyboard*>(data);
              if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
                self->input = static_cast<org_kde_kwin_fake_input*>(
                    wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
              }
            },
        .global_remove = [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, this);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    if (input == nullptr) throw std::runtime_error("kwin offers no fake input");
    org_kde_kwin_fake_input_authenticate(input, "tests", "the user's keyboard in a test");
    wl_display_roundtrip(display);
  }

  ~Keyboard() {
    if (input) org_kde_kwin_fake_input_destroy(input);
    wl_display_disconnect(display);
  }
};

bool KwinSession::installed() {
  return std::filesystem::exists("/usr/bin/kwin_wayland") && std::filesystem::exists(portal_backend);
}

KwinSession::KwinSession() : dir_(make_temp_dir()) {
  socket_ = (dir_ / socket_name).string();
  try {
    bus_ = std::make_unique<SessionBus>(dir_, client_env());
    start_kwin();
    portals_.emplace(*bus_, dir_, client_env(), "kde", portal_backend);
    keyboard_ = std::make_unique<Keyboard>(socket_);
  } catch (...) {
    stop();
    throw;
  }
}

KwinSession::~KwinSession() { stop(); }

void KwinSession::stop() {
  keyboard_.reset();
  portals_.reset();
  end_child(kwin_);
  bus_.reset();
  if (kwin_pid_ > 0) remove_x_files_of(kwin_pid_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::map<std::string, std::optional<std::string>> KwinSession::client_env() const {
  return {{"WAYLAND_DISPLAY", socket_},    {"XDG_RUNTIME_DIR", dir_.string()},
          {"HOME", dir_.string()},         {"XDG_CURRENT_DESKTOP", "KDE"},
          {"XDG_SESSION_TYPE", "wayland"}, {"DBUS_SESSION_BUS_ADDRESS", SessionBus::address_in(dir_)},
          {"DISPLAY", std::nullopt},       {"GDK_BACKEND", "wayland"},
          {"QT_QPA_PLATFORM", "wayland"}};
}

std::map<std::string, std::string> KwinSession::session_env() const {
  return {{"WAYLAND_DISPLAY", socket_},
          {"DISPLAY", x_display_},
          {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
          {"XDG_CURRENT_DESKTOP", "KDE"},
          {"XDG_SESSION_TYPE", "wayland"}};
}

void KwinSession::use_in_this_process() const { setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1); }

void KwinSession::start_kwin() {
  // The installed binary carries a file capability that a container cannot
  // grant: a copy runs without it.
  const auto binary = dir_ / "kwin_wayland";
  std::filesystem::copy_file("/usr/bin/kwin_wayland", binary);
  auto env = client_env();
  env["KWIN_WAYLAND_NO_PERMISSION_CHECKS"] = "1";  // fake input for anyone
  kwin_.emplace(
      ChildOptions{.argv = {binary.string(), "--virtual", "--no-lockscreen", "--xwayland", "--socket", socket_name},
                   .env = env,
                   .output = log()});
  kwin_pid_ = kwin_->pid();
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline && !kwin_->try_wait()) {
    auto displays = x_displays_of(kwin_pid_);
    if (!displays.empty() && std::filesystem::exists(socket_) && bus_->wait_owner("org.kde.kglobalaccel", 0ms)) {
      x_display_ = ":" + std::to_string(displays.front());
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("kwin did not start: " + read_file(log()));
}

bool KwinSession::keys(std::initializer_list<unsigned> codes, bool down) const {
  for (unsigned code : codes) {
    org_kde_kwin_fake_input_keyboard_key(keyboard_->input, code,
                                         down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  }
  return wl_display_roundtrip(keyboard_->display) >= 0;
}

bool KwinSession::keys_down(std::initializer_list<unsigned> codes) const { return keys(codes, true); }
bool KwinSession::keys_up(std::initializer_list<unsigned> codes) const { return keys(codes, false); }

}  // namespace tv::test
