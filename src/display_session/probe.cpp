/*
 * Gathers the session facts by blocking calls and logs what follows from them. The environment
 * decides the kind first; only a Wayland session goes on to try the X display, the virtual
 * keyboard callback and the two portals over one bus connection. A probe that fails leaves its
 * field at the default, so detection still returns a usable session.
 */
#include "display_session/probe.hpp"

#include "log/log.hpp"
#include "util/env.hpp"
#include "x11/display.hpp"

#include <gio/gio.h>

namespace tv::display_session {
namespace {

const log::Target logger{"taviren_voice_lib::display_session"};

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";

}  // namespace

std::optional<std::uint32_t> portal_interface_version(GDBusConnection* bus, const char* interface,
                                                      std::chrono::milliseconds wait) {
  if (bus == nullptr) return std::nullopt;
  GError* error = nullptr;
  // The call blocks for up to `wait`, and each portal query has its own: with the default of 5 s,
  // two silent queries can hold up detection for about 10 s. Naming "(v)" as the reply type makes
  // GLib fail the call on any other shape, so the unpacking below can rely on it.
  GVariant* reply = g_dbus_connection_call_sync(bus, portal_name, portal_path, "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", interface, "version"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                                                static_cast<int>(wait.count()), nullptr, &error);
  if (reply == nullptr) {
    logger.debug("portal interface not offered", log::kv("interface", interface), log::err(error->message));
    g_error_free(error);
    return std::nullopt;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::uint32_t> version;
  // A version of another type leaves the result empty, as if the interface were missing;
  // g_variant_get_uint32 may only be used on a uint32.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return version;
}

DisplaySession detect_display_session(const std::function<bool()>& offers_virtual_keyboard,
                                      std::chrono::milliseconds portal_wait) {
  DisplaySession session;
  if (is_wayland_session(util::env_utf8("WAYLAND_DISPLAY"), util::env_utf8("XDG_SESSION_TYPE"))) {
    session.kind = Kind::wayland;
    session.x_display = x11::open_display() != nullptr;
    // Testing the callback first lets a caller pass an empty function, which counts as no virtual
    // keyboard; calling an empty one would throw.
    session.virtual_keyboard = offers_virtual_keyboard && offers_virtual_keyboard();
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      logger.warn("no session bus: the desktop's portals are out of reach", log::err(error->message));
      g_error_free(error);
    } else {
      session.global_shortcuts = portal_interface_version(bus, "org.freedesktop.portal.GlobalShortcuts",
                                                          portal_wait);
      session.remote_desktop = portal_interface_version(bus, "org.freedesktop.portal.RemoteDesktop", portal_wait);
      // Gives back only the reference taken here; the session bus connection is shared within the
      // process.
      g_object_unref(bus);
    }
  }
  const std::string_view shortcuts = keyboard::shortcut_source_name(shortcut_source(session));
  if (session.wayland()) {
    // A missing portal is logged as version 0.
    logger.info("display session", log::kv("kind", "wayland"), log::kv("shortcuts", shortcuts),
                log::kv("global_shortcuts_version", session.global_shortcuts.value_or(0)),
                log::kv("keys", key_road_name(key_road(session))),
                log::kv("remote_desktop_version", session.remote_desktop.value_or(0)),
                log::kv("x_display", session.x_display));
    if (shortcut_source(session) == keyboard::ShortcutSource::launch_commands) {
      logger.info("the shortcuts come from the desktop's bindings of the launch commands",
                  log::kv("basic", "--toggle, or --hold-start and --hold-stop"),
                  log::kv("ai", "--ai-toggle, or --ai-hold-start and --ai-hold-stop"));
    }
  } else {
    logger.info("display session", log::kv("kind", "x11"), log::kv("shortcuts", shortcuts));
  }
  return session;
}

}  // namespace tv::display_session
