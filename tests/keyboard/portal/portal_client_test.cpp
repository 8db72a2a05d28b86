// The shortcut client against the real xdg-desktop-portal on a bus of the
// test's own, before a GlobalShortcuts backend of the test's own.
#include "keyboard/portal/portal_client.hpp"
#include "support/portal_desktop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace tv::keyboard::portal {
namespace {

using namespace std::chrono_literals;
using test::ListedShortcut;

constexpr auto limit = 10s;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds within = limit) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

const std::vector<ListedShortcut> default_list = {{"basic", "CTRL+ALT+space"}, {"ai", "CTRL+ALT+a"}};

bool operator==(const ListedShortcut& a, const ListedShortcut& b) { return a.id == b.id && a.trigger == b.trigger; }

class PortalClient : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("DBUS_SESSION_BUS_ADDRESS", desktop_.bus_address().c_str(), 1); }

  // The client started, as set-up starts it in a session with the portal.
  void start() {
    auto [basic, ai] = startup_accelerators("Ctrl+Alt", "Ctrl+Alt+KeyA", ShortcutSource::portal);
    shortcuts_ = std::make_shared<Shortcuts>(keyboard_, basic, ai, ShortcutSource::portal);
    client_ = spawn_portal_shortcuts(
        shortcuts_, [this] { ++status_reports_; }, PortalOptions{.session_token = "taviren_voice", .retry = 100ms});
  }

  void TearDown() override {
    client_.request_stop();
    if (client_.joinable()) client_.join();
  }

  std::vector<KeyMsg> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  bool registered(bool basic, bool ai) {
    auto status = shortcuts_->status();
    return status.basic.registered == basic && status.ai.registered == ai;
  }

  test::PortalDesktop desktop_;
  std::mutex mutex_;
  std::vector<KeyMsg> messages_;
  std::atomic<int> status_reports_{0};
  std::shared_ptr<KeyboardState> keyboard_ = std::make_shared<KeyboardState>(
      [this](KeyMsg message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
      },
      [this] { ++status_reports_; });
  std::shared_ptr<Shortcuts> shortcuts_;
  std::jthread client_;
};

// GNOME binds only through BindShortcuts: the list goes in both calls, under
// the fixed token, and the modifier-only default became a keyed chord.
TEST_F(PortalClient, OneSessionUnderTheFixedTokenWithTheListInBothCalls) {
  start();
  ASSERT_TRUE(eventually([&] { return registered(true, true); }));
  auto seen = desktop_.backend().seen();
  ASSERT_EQ(seen.session_handles.size(), 1u);
  EXPECT_NE(seen.session_handles[0].find("/session/"), std::string::npos);
  EXPECT_EQ(seen.session_handles[0].substr(seen.session_handles[0].rfind('/') + 1), "taviren_voice");
  ASSERT_EQ(seen.created_with.size(), 1u) << "the list rides in CreateSession's options";
  EXPECT_EQ(seen.created_with[0], default_list);
  ASSERT_EQ(seen.bound.size(), 1u);
  EXPECT_EQ(seen.bound[0], default_list);
  EXPECT_EQ(shortcuts_->status().basic.accelerator, "Ctrl+Alt+Space");
  EXPECT_TRUE(keyboard_->tap_active());
}

// KDE 5.27 binds from CreateSession; BindShortcuts would open its System
// Settings at every start, so it is not called when all are bound already.
TEST_F(PortalClient, ADesktopThatBoundFromTheSessionIsNotAskedAgain) {
  desktop_.backend().bind_from_create_session();
  start();
  ASSERT_TRUE(eventually([&] { return registered(true, true); }));
  EXPECT_TRUE(desktop_.backend().wait_for([](const auto& seen) { return seen.listings == 1; }, limit));
  EXPECT_TRUE(desktop_.backend().seen().bound.empty());
}

// The frontend hands the session handle back as a string: the press and the
// release (timestamp 0) still reach the matcher as the chord's.
TEST_F(PortalClient, ActivatedAndDeactivatedAreTheChordsPressAndRelease) {
  start();
  ASSERT_TRUE(eventually([&] { return registered(true, true); }));
  desktop_.backend().activate("ai");
  ASSERT_TRUE(eventually([&] { return messages().size() == 1; }));
  EXPECT_EQ(messages()[0], (KeyMsg{KeyMsgKind::pressed, ai_binding_id}));

  // Paused for recording: nothing is pressed, as under X11, but the held
  // chord's release still arrives. The bus keeps the backend's order, so once
  // that release is in, the paused press was seen before it.
  keyboard_->set_paused(true);
  desktop_.backend().activate("basic");
  desktop_.backend().deactivate("basic");
  desktop_.backend().deactivate("ai");
  ASSERT_TRUE(eventually([&] { return messages().size() == 2; }));
  EXPECT_EQ(messages()[1], (KeyMsg{KeyMsgKind::released, ai_binding_id}));

  keyboard_->set_paused(false);
  desktop_.backend().activate("basic");
  ASSERT_TRUE(eventually([&] { return messages().size() == 3; }));
  EXPECT_EQ(messages()[2], (KeyMsg{KeyMsgKind::pressed, basic_binding_id}));
}

TEST_F(PortalClient, AClashTheDesktopNeverFiresShowsAsNotRegistered) {
  desktop_.backend().clash_with("CTRL+ALT+a");
  start();
  ASSERT_TRUE(eventually([&] { return keyboard_->tap_active(); }));
  EXPECT_TRUE(eventually([&] { return registered(true, false); }));
}

TEST_F(PortalClient, ANewShortcutIsBoundWithItsTrigger) {
  start();
  ASSERT_TRUE(eventually([&] { return registered(true, true); }));
  auto ctrl_alt_d = parse_accelerator("Ctrl+Alt+KeyD");
  ASSERT_TRUE(shortcuts_->rebind(ShortcutAction::basic, *ctrl_alt_d));
  const std::vector<ListedShortcut> rebound = {{"basic", "CTRL+ALT+d"}, {"ai", "CTRL+ALT+a"}};
  EXPECT_TRUE(desktop_.backend().wait_for(
      [&](const auto& seen) { return seen.bound.size() == 2 && seen.bound[1] == rebound; }, limit));
  // Modifiers alone cannot be bound by a desktop.
  auto ctrl_alt = parse_accelerator("Ctrl+Alt");
  EXPECT_EQ(shortcuts_->rebind(ShortcutAction::basic, *ctrl_alt).error(), AcceleratorError::needs_key);
}

// The portal leaving the bus unregisters the shortcuts and releases a held
// one; when it comes back, a new session binds them again.
TEST_F(PortalClient, ALostPortalShowsAsNotRegisteredUntilItReturns) {
  start();
  ASSERT_TRUE(eventually([&] { return registered(true, true); }));
  desktop_.backend().activate("basic");
  ASSERT_TRUE(eventually([&] { return messages().size() == 1; }));
  const int reports = status_reports_;

  desktop_.stop_frontend();
  EXPECT_TRUE(eventually([&] { return registered(false, false) && !keyboard_->tap_active(); }));
  EXPECT_GT(status_reports_.load(), reports) << "the pages hear of it";
  ASSERT_TRUE(eventually([&] { return messages().size() == 2; }));
  EXPECT_EQ(messages()[1], (KeyMsg{KeyMsgKind::released, basic_binding_id}));

  desktop_.start_frontend();
  EXPECT_TRUE(eventually([&] { return registered(true, true); }));
  EXPECT_EQ(desktop_.backend().seen().session_handles.size(), 2u);
}

}  // namespace
}  // namespace tv::keyboard::portal
