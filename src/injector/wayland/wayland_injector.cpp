/*
 * Asks the compositor what it offers and builds a SystemInjector to match. The choice of roads is
 * made here, but the clipboard and the keys are opened by closures stored in `InjectorParts`,
 * which share the one connection where they go through the compositor directly.
 */
#include "injector/wayland/wayland_injector.hpp"

#include "injector/wayland/connection.hpp"
#include "injector/wayland/data_control_clipboard.hpp"
#include "injector/wayland/virtual_keyboard.hpp"
#include "log/log.hpp"

// Last: the X11 headers behind it define macros (Status, None) that clash with ours.
#include "injector/x11/clipboard.hpp"

namespace tv::injector::wayland {
namespace {
const log::Target logger{"taviren_voice_lib::injector"};
}  // namespace

bool offers_virtual_keyboard() {
  // This connection serves the one question and is let go on return.
  auto connection = Connection::open();
  return connection && connection->virtual_keyboards() != nullptr;
}

std::optional<WaylandInjector> make_wayland_injector(std::function<std::unique_ptr<KeySender>()> portal_keys,
                                                     InjectTimings timings, std::function<bool()> focus_is_ours) {
  auto connection = Connection::open();
  if (!connection) return std::nullopt;
  const bool data_control = connection->data_control() != nullptr;
  const bool virtual_keyboard = connection->virtual_keyboards() != nullptr;
  // Logged before `portal_keys` is moved away below, as the text depends on whether it is set.
  logger.info(fmt::format("injection on Wayland: clipboard through {}, keys through {}",
                          data_control ? "wlr data-control" : "the X11 clipboard of Xwayland",
                          virtual_keyboard ? "the virtual keyboard"
                          : portal_keys    ? "the RemoteDesktop portal"
                                           : "nothing"));

  InjectorParts parts;
  parts.focus_is_ours = std::move(focus_is_ours);
  if (data_control) {
    // The captured copy keeps the connection alive for as long as the closure is kept.
    parts.open_clipboard = [connection] {
      return std::unique_ptr<TextClipboard>(DataControlClipboard::open(connection));
    };
  } else {
    parts.open_clipboard = [] { return std::unique_ptr<TextClipboard>(x11::Clipboard::open()); };
    // GNOME and KDE, the desktops on this road, copy each new clipboard text
    // at once: within a few milliseconds.
    timings.keeper_runs = true;
  }
  if (virtual_keyboard) {
    parts.open_keys = [connection] { return std::unique_ptr<KeySender>(VirtualKeyboard::open(connection)); };
  } else if (portal_keys) {
    parts.open_keys = std::move(portal_keys);
  } else {
    // An opener that yields null rather than an empty function, so it can still be called.
    parts.open_keys = [] { return std::unique_ptr<KeySender>(); };
  }
  // The flag is true for the portal and also when there are no keys at all.
  return WaylandInjector{std::make_shared<SystemInjector>(std::move(parts), timings), !virtual_keyboard};
}

}  // namespace tv::injector::wayland
