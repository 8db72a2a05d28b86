/*
 * Builds the text injector for the display session. Under Wayland, make_wayland_injector is tried
 * first, with a factory for portal keys and a focus check; if it yields nothing, or the session is
 * not Wayland, the X11 injector is made with the same check.
 */
#include "app/dictation/injector_choice.hpp"

#include "config/app_context.hpp"
#include "injector/portal/remote_desktop_keys.hpp"
#include "injector/wayland/wayland_injector.hpp"

// Last: the X11 headers behind it define macros (Status, None) that clash with ours.
#include "injector/x11/system_injector.hpp"

namespace tv::app::dictation {

namespace {

// The RemoteDesktop portal's keys where the session probe found the portal.
std::function<std::unique_ptr<injector::KeySender>()> portal_keys(const display_session::DisplaySession& display,
                                                                  const std::filesystem::path& data_dir) {
  // Becomes an empty std::function, which stands for no portal and must be tested before it is
  // called.
  if (!display.remote_desktop) return nullptr;
  injector::portal::RemoteDesktopOptions options{.version = *display.remote_desktop,
                                                 .token_file = data_dir / "remote-desktop-token"};
  // The options are captured by value because the factory can run after this function returns; the
  // portal keys are opened only when it is called.
  return [options] {
    return std::unique_ptr<injector::KeySender>(injector::portal::RemoteDesktopKeys::open(options));
  };
}

std::function<bool()> focus_in_a_window_without_text(std::weak_ptr<desktop::App> app) {
  return [app = std::move(app)] {
    auto running = app.lock();
    if (!running) return false;
    auto focused = running->focused_window(std::chrono::milliseconds(500));
    // No answer and the main window both give false; another window of the application gives true.
    return focused && *focused != config::main_window;
  };
}

}  // namespace

InjectorChoice make_injector(const display_session::DisplaySession& display,
                             std::shared_ptr<x11::PostedKeys> posted, const std::filesystem::path& data_dir,
                             std::weak_ptr<desktop::App> app) {
  auto focus_is_ours = focus_in_a_window_without_text(std::move(app));
  if (display.wayland()) {
    // focus_is_ours is passed without a move, since the X11 path below still needs it when this
    // attempt yields nothing.
    if (auto wayland = injector::wayland::make_wayland_injector(portal_keys(display, data_dir), {}, focus_is_ours)) {
      return {wayland->injector, wayland->typing_pastes};
    }
  }
  return {injector::x11::make_system_injector(std::move(posted), {}, std::move(focus_is_ours))};
}

}  // namespace tv::app::dictation
