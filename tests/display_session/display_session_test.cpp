#include "display_session/display_session.hpp"

#include <gtest/gtest.h>

namespace tv::display_session {
namespace {

using keyboard::ShortcutSource;

TEST(DisplaySession, AWaylandSessionIsNamedByEitherVariable) {
  EXPECT_TRUE(is_wayland_session("wayland-0", std::nullopt));
  EXPECT_TRUE(is_wayland_session(std::nullopt, "wayland"));
  EXPECT_TRUE(is_wayland_session("", "wayland"));
  EXPECT_FALSE(is_wayland_session("", "x11"));
  EXPECT_FALSE(is_wayland_session(std::nullopt, "tty"));
  EXPECT_FALSE(is_wayland_session(std::nullopt, std::nullopt));
}

TEST(DisplaySession, TheShortcutsComeFromWhatTheDesktopOffers) {
  EXPECT_EQ(shortcut_source({.kind = Kind::x11, .global_shortcuts = 1, .x_display = true}),
            ShortcutSource::x11_tap);
  EXPECT_EQ(shortcut_source({.kind = Kind::wayland, .global_shortcuts = 1, .x_display = true}),
            ShortcutSource::portal);
  EXPECT_EQ(shortcut_source({.kind = Kind::wayland, .global_shortcuts = std::nullopt, .x_display = true}),
            ShortcutSource::launch_commands);
}

}  // namespace
}  // namespace tv::display_session
