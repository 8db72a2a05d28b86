// The small ports the dictation feature hands set-up: the keys as session
// input, the busy test of updates and the shortcuts' status.
#include "app/dictation/dictation_busy.hpp"
#include "app/dictation/key_input.hpp"
#include "app/dictation/shortcut_status.hpp"

#include "config/app_context.hpp"
#include "support/fake_backend.hpp"
#include "keyboard/shortcuts.hpp"
#include "app/dictation/finishing_work.hpp"
#include "ai/panel_state.hpp"
#include "support/recording_emitter.hpp"

#include <gtest/gtest.h>

namespace tv::app::dictation {
namespace {

using keyboard::KeyMsg;
using keyboard::KeyMsgKind;

TEST(ForwardKeyToSession, KindsBecomeSessionInputs) {
  struct Case {
    KeyMsg message;
    session::SessionInput input;
  };
  // In these rows binding ids 1 and 3 give true, 0 and 2 give false. A cancel drops the id
  // altogether, and a kind outside the enumeration, here 7, also becomes a Cancel, so an unknown
  // message cannot start a dictation.
  const Case cases[] = {
      {{KeyMsgKind::pressed, 1}, session::input::ShortcutDown{true}},
      {{KeyMsgKind::released, 0}, session::input::ShortcutUp{false}},
      {{KeyMsgKind::pressed, 3}, session::input::ShortcutDown{true}},
      {{KeyMsgKind::pressed, 2}, session::input::ShortcutDown{false}},
      {{KeyMsgKind::cancel, 1}, session::input::Cancel{}},
      {{static_cast<KeyMsgKind>(7), 0}, session::input::Cancel{}},
  };
  for (const auto& c : cases) EXPECT_EQ(session_input_for(c.message), c.input);
}

TEST(ForwardKeyToSession, QueuesWithoutWaitingAndDropsOnceTheSessionIsGone) {
  auto [sender, receiver] = runtime::unbounded_channel<session::SessionMsg>();
  runtime::Watch<bool> idle(true);
  runtime::Watch<session::DictationProgress> progress;
  auto forward = forward_key_to_session(
      {.sender = sender, .idle = idle.subscribe(), .progress = progress.subscribe()});
  // No event loop runs in this test. The message has to be in the channel by the time the call
  // returns, which is why try_recv finds it on the next line.
  forward({KeyMsgKind::pressed, 0});
  auto first = receiver.try_recv();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<session::SessionInput>(*first), session::SessionInput{session::input::ShortcutDown{false}});
  { auto gone = std::move(receiver); }
  forward({KeyMsgKind::released, 0});  // no receiver: dropped, no throw
}

// Supplies an application over a fake backend, so that windows can be created, shown and hidden
// without a display. The io_context is declared first and so destroyed last, after the application
// that holds its executor.
class BusyTest : public ::testing::Test {
 protected:
  BusyTest() {
    app_ = std::make_shared<desktop::App>(desktop::App::Parts{
        .backend = backend_, .tasks = io_.get_executor(), .url_opener = {}, .main_window = "main"});
  }

  boost::asio::io_context io_;
  std::shared_ptr<desktop::testing::FakeBackend> backend_ = std::make_shared<desktop::testing::FakeBackend>();
  std::shared_ptr<desktop::App> app_;
};

// Raises each reason to be busy by itself and lowers it again before the next, so that no reason
// can hide that another is ignored.
TEST_F(BusyTest, BusyWhileDictatingFinishingOrThePanelHoldsASession) {
  runtime::Watch<bool> idle(true);
  auto [sender, receiver] = runtime::unbounded_channel<session::SessionMsg>();
  auto work = std::make_shared<FinishingWork>();
  auto panel = std::make_shared<ai::PanelState>();
  runtime::Watch<session::DictationProgress> progress;
  auto busy = dictation_busy(app_, session::SessionHandle{sender, idle.subscribe(), progress.subscribe()}, work,
                             panel);
  EXPECT_FALSE(busy());

  idle.publish(false);
  EXPECT_TRUE(busy());
  idle.publish(true);

  {
    // The hold counts as long as it lives, and the end of this scope gives it back.
    auto hold = work->hold();
    EXPECT_TRUE(busy());  // the dictation's bookkeeping is still running
  }
  EXPECT_FALSE(busy());

  // A panel session counts only while the panel is shown.
  panel->session = ai::PanelSession{.session_id = "s1"};
  EXPECT_FALSE(busy());  // no panel window
  ASSERT_TRUE(app_->create_window(*config::window_definition("ai-panel"), true));
  EXPECT_TRUE(busy());
  ASSERT_TRUE(app_->window("ai-panel")->hide());
  EXPECT_FALSE(busy());
  {
    auto hold = work->hold();
    EXPECT_TRUE(busy());  // the held counter counts with the panel hidden
  }
  // Shown again but without a session, the panel no longer counts: it takes both the visible
  // window and the session.
  ASSERT_TRUE(app_->window("ai-panel")->show());
  panel->session.reset();
  EXPECT_FALSE(busy());
}

TEST_F(BusyTest, TapStatusReachesThePagesOnceShortcutsExist) {
  auto events = std::make_shared<events::RecordingEmitter>();
  auto shortcuts = std::make_shared<ShortcutsSlot>();
  // The slot is still empty here. The same report is called before and after it is filled, which
  // shows that the slot is read at each call and not when the report is made.
  auto report = on_tap_status(shortcuts, events);
  report();
  EXPECT_TRUE(events->sent().empty());

  // The keyboard has no tap behind it, so the status sent below says registered false although an
  // accelerator is set.
  auto keyboard = std::make_shared<keyboard::KeyboardState>([](KeyMsg) {}, [] {});
  auto [basic, ai] = keyboard::startup_accelerators("Ctrl+Alt", "Ctrl+Alt+KeyA");
  shortcuts->set(std::make_shared<keyboard::Shortcuts>(keyboard, basic, ai));
  report();
  // A fatal check, because the lines below index the first event.
  ASSERT_EQ(events->sent().size(), 1u);
  EXPECT_EQ(events->sent()[0].event, "shortcuts://changed");
  EXPECT_EQ(events->sent()[0].payload["basic"]["accelerator"], "Ctrl+Alt");
  EXPECT_EQ(events->sent()[0].payload["basic"]["registered"], false);
}

}  // namespace
}  // namespace tv::app::dictation
