/*
 * Checks the choices made from a description of the desktop, using hand-written values so that no
 * running desktop is needed: whether the session is Wayland, where its shortcuts come from and
 * which road its keys take. The last two are read from the same DisplaySession value.
 */
#include "display_session/display_session.hpp"

#include <gtest/gtest.h>

namespace tv::display_session {
namespace {

using keyboard::ShortcutSource;

TEST(DisplaySession, AWaylandSessionIsNamedByEitherVariable) {
  EXPECT_TRUE(is_wayland_session("wayland-0", std::nullopt));
  EXPECT_TRUE(is_wayland_session(std::nullopt, "wayland"));
  EXPECT_TRUE(is_wayland_session("", "wayland"));
  // An empty first value counts as unset, so the second decides; a mere has_value() test would
  // return true here.
  EXPECT_FALSE(is_wayland_session("", "x11"));
  EXPECT_FALSE(is_wayland_session(std::nullopt, "tty"));
  EXPECT_FALSE(is_wayland_session(std::nullopt, std::nullopt));
}

TEST(DisplaySession, TheShortcutsComeFromWhatTheDesktopOffers) {
  // The portal's value is 1 here too, so the X11 kind must outrank it.
  EXPECT_EQ(shortcut_source({.kind = Kind::x11,
                             .global_shortcuts = 1,
                             .remote_desktop = std::nullopt,
                             .virtual_keyboard = false,
                             .x_display = true}),
            ShortcutSource::x11_tap);
  EXPECT_EQ(shortcut_source({.kind = Kind::wayland,
                             .global_shortcuts = 1,
                             .remote_desktop = std::nullopt,
                             .virtual_keyboard = false,
                             .x_display = true}),
            ShortcutSource::portal);
  // Differs from the case above only in global_shortcuts; the X display alone must not bring
  // x11_tap back on Wayland.
  EXPECT_EQ(shortcut_source({.kind = Kind::wayland,
                             .global_shortcuts = std::nullopt,
                             .remote_desktop = std::nullopt,
                             .virtual_keyboard = false,
                             .x_display = true}),
            ShortcutSource::launch_commands);
}

// The virtual keyboard types any character and asks nobody: it comes first.
TEST(DisplaySession, KeysGoTheFirstRoadTheDesktopOffers) {
  auto wayland = [](std::optional<std::uint32_t> remote_desktop, bool virtual_keyboard) {
    return DisplaySession{.kind = Kind::wayland,
                          .global_shortcuts = 1,
                          .remote_desktop = remote_desktop,
                          .virtual_keyboard = virtual_keyboard,
                          .x_display = true};
  };
  // Both roads are offered, so this is the case that pins their order.
  EXPECT_EQ(key_road_name(key_road(wayland(1, true))), "virtual-keyboard");
  EXPECT_EQ(key_road_name(key_road(wayland(2, false))), "remote-desktop");
  // Neither global_shortcuts nor the X display, both still set, counts as a road for keys.
  EXPECT_EQ(key_road_name(key_road(wayland(std::nullopt, false))), "none");
}

}  // namespace
}  // namespace tv::display_session
