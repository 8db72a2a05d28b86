// The RemoteDesktop key sender against the real xdg-desktop-portal on a bus
// of the test's own, before a RemoteDesktop backend of the test's own.
#include "injector/portal/remote_desktop_keys.hpp"
#include "support/portal_desktop.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tv::injector::portal {
namespace {

using namespace std::chrono_literals;
using Key = test::FakeRemoteDesktopBackend::Key;

constexpr std::uint32_t refused_by_user = 1;
// Control down, then Alt and Super released (a user may still hold them: the
// desktop would join them to the chord), then V.
const std::vector<Key> control_v = {{29, true},   {56, false}, {100, false}, {125, false},
                                    {126, false}, {47, true},  {47, false},  {29, false}};

std::vector<Key> times(int n, const std::vector<Key>& keys) {
  std::vector<Key> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), keys.begin(), keys.end());
  return out;
}

class RemoteDesktop : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("DBUS_SESSION_BUS_ADDRESS", desktop_.bus_address().c_str(), 1); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<RemoteDesktopKeys> open(std::uint32_t version = 1, std::chrono::milliseconds start_limit = 10s) {
    auto keys = RemoteDesktopKeys::open(
        {.version = version, .token_file = token_file_, .start_limit = start_limit, .call_limit = 10s});
    if (!keys) throw std::runtime_error("no sender");
    return keys;
  }

  test::FakeRemoteDesktopBackend::Seen seen() { return desktop_.remote_desktop().seen(); }

  // The frontend answers a key before the desktop has it: what the desktop
  // saw once `count` keys are in.
  test::FakeRemoteDesktopBackend::Seen seen_with_keys(std::size_t count) {
    desktop_.remote_desktop().wait_for([count](const auto& seen) { return seen.keys.size() >= count; }, 10s);
    return seen();
  }

  test::PortalDesktop desktop_;
  std::filesystem::path dir_ = test::make_temp_dir();
  std::filesystem::path token_file_ = dir_ / "data" / "remote-desktop-token";
};

// One keyboard-only session for the program's life: Control+V reaches the
// desktop as evdev codes, pressed then released in reverse order, with no
// Alt or Super held.
TEST_F(RemoteDesktop, PastesAreControlVByPositionInOneKeyboardSession) {
  auto keys = open();
  EXPECT_FALSE(keys->types_any_character());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(keys->post_paste_chord()) << "paste " << i;
  auto now = seen_with_keys(3 * control_v.size());
  EXPECT_EQ(now.keys, times(3, control_v));
  EXPECT_EQ(now.sessions.size(), 1u);
  EXPECT_EQ(now.starts, 1);
  ASSERT_EQ(now.selections.size(), 1u);
  EXPECT_EQ(now.selections[0].types, 1u) << "the keyboard alone";
}

// The dialog is the only way the user can grant the keys: one refused, or
// left unanswered until its time is up (then taken away), fails that paste
// and the next paste asks again.
TEST_F(RemoteDesktop, ADialogNotAcceptedFailsThePasteAndTheNextPasteAsksAgain) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> answer;
  };
  for (const Case& c : {Case{"refused", refused_by_user}, Case{"unanswered", std::nullopt}}) {
    SCOPED_TRACE(c.what);
    const auto before = seen();
    auto keys = open(1, 300ms);
    EXPECT_TRUE(keys->needs_consent());
    desktop_.remote_desktop().answer_start_with(c.answer);
    EXPECT_FALSE(keys->post_paste_chord());
    EXPECT_EQ(seen().keys, before.keys);

    desktop_.remote_desktop().answer_start_with(0);
    EXPECT_TRUE(keys->post_paste_chord());
    auto now = seen_with_keys(before.keys.size() + control_v.size());
    EXPECT_EQ(now.starts, before.starts + 2);
    EXPECT_EQ(now.keys.size(), before.keys.size() + control_v.size());
  }
  EXPECT_EQ(seen().keys, times(2, control_v));
}

// The desktop may end the session (its user did, or it restarted), or the
// portal may leave the bus: the next paste opens a new session.
TEST_F(RemoteDesktop, ASessionTheDesktopEndedIsOpenedAnewAtTheNextPaste) {
  auto keys = open();
  ASSERT_TRUE(keys->post_paste_chord());
  desktop_.remote_desktop().close_session();
  EXPECT_TRUE(keys->post_paste_chord());
  EXPECT_EQ(seen().sessions.size(), 2u);

  desktop_.stop_frontend();
  desktop_.start_frontend();
  EXPECT_TRUE(keys->post_paste_chord());
  auto now = seen_with_keys(3 * control_v.size());
  EXPECT_EQ(now.sessions.size(), 3u);
  EXPECT_EQ(now.keys, times(3, control_v)) << "each paste pressed its keys once";
}

// xdg-desktop-portal 1.16 (RemoteDesktop version 1) cannot persist a session:
// nothing is asked and no file is written.
TEST_F(RemoteDesktop, VersionOneKeepsNoToken) {
  desktop_.remote_desktop().give_restore_token("token-1");
  auto keys = open(1);
  ASSERT_TRUE(keys->post_paste_chord());
  auto now = seen_with_keys(control_v.size());
  ASSERT_EQ(now.selections.size(), 1u);
  EXPECT_FALSE(now.selections[0].persist_mode);
  EXPECT_FALSE(now.selections[0].restore_token);
  EXPECT_FALSE(std::filesystem::exists(token_file_));
}

}  // namespace
}  // namespace tv::injector::portal
