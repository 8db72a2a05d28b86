// Two installations (two data directories) of one account keep one history.
#include "commands/sync/sync_commands.hpp"
#include "installation.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using tv::sync::SyncError;
using tv::test::Installation;

class ConvergenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a.h.service.control("PUT", "/account/user", tv::test::sync_user(true));
    a.sign_in(a.h.service);
    b.sign_in(a.h.service);
  }
  // Both clocks move together, so that later edits carry later times.
  void tick() {
    a.h.clock->advance(1s);
    b.h.clock->advance(1s);
  }
  // One cycle each is not enough: a sends its changes, b fetches them and sends its own, and a
  // needs a second cycle to fetch those. A failed ASSERT here leaves this helper but does not stop
  // the calling test.
  void sync_both() {
    ASSERT_TRUE(a.sync());
    ASSERT_TRUE(b.sync());
    ASSERT_TRUE(a.sync());
  }

  // Has to be declared before b, whose initialiser reads the address of a's service. Both
  // installations talk to that one service.
  Installation a;
  Installation b{a.h.service.base_url()};
};

TEST_F(ConvergenceTest, SavesEditsAndDeletesTravelBothWays) {
  const std::string plain = a.save("сайн байна уу");
  const std::string rewritten = a.save(
      "hello",
      {{.id = "r1", .operation = "rewrite", .tone = "formal", .text = "Hello.", .model = "m", .selected = true}});
  sync_both();
  EXPECT_EQ(b.text("SELECT original_text FROM history WHERE id = '" + plain + "'"), "сайн байна уу");
  EXPECT_EQ(b.text("SELECT text || ':' || selected FROM ai_results WHERE history_id = '" + rewritten + "'"),
            "Hello.:1");
  EXPECT_EQ(b.text("SELECT group_concat(sync_status) FROM history"), "synced,synced");
  EXPECT_EQ(a.text("SELECT group_concat(sync_status) FROM history"), "synced,synced");

  tick();
  b.edit(plain, "Сайн байна уу?");
  ASSERT_TRUE(b.sync());
  ASSERT_TRUE(a.sync());
  EXPECT_EQ(a.processed(plain), "Сайн байна уу?");

  tick();
  a.remove(rewritten);
  sync_both();
  EXPECT_EQ(b.text("SELECT count(*) FROM history WHERE id = '" + rewritten + "'"), "0");
  EXPECT_EQ(a.text("SELECT count(*) FROM history WHERE id = '" + rewritten + "'"), "0");
  // The one AI result belonged to the deleted row, so zero shows that the delete took it along on
  // b.
  EXPECT_EQ(b.text("SELECT count(*) FROM ai_results"), "0");
  EXPECT_EQ(a.text("SELECT count(*) FROM sync_queue"), "0");
  // Applying a delete that came from the service must not queue a new one on b.
  EXPECT_EQ(b.text("SELECT count(*) FROM sync_queue"), "0");
}

TEST_F(ConvergenceTest, TheLaterOfTwoConcurrentEditsWins) {
  const std::string id = a.save("text");
  sync_both();
  tick();
  a.edit(id, "from A");
  tick();
  b.edit(id, "from B, later");
  // B lands first; A's older edit then comes back stale.
  ASSERT_TRUE(b.sync());
  // a's edit carries one second, b's two. a has to give up its own text for b's, and b's last
  // cycle shows that the stale upload did not replace the later text.
  ASSERT_TRUE(a.sync());
  ASSERT_TRUE(b.sync());
  EXPECT_EQ(a.processed(id), "from B, later");
  EXPECT_EQ(b.processed(id), "from B, later");
}

TEST_F(ConvergenceTest, SwitchingOffOnOneMakesTheOtherLocalOnly) {
  const std::string id = a.save("text");
  sync_both();
  // b is not told of this switch; it learns of it when its next sync fails with cloud_history_off.
  ASSERT_TRUE(
      a.h.run(tv::commands::sync::cloud_history_set(*a.local, *a.sync_state, *a.h.api, *a.h.manager, false)));
  tick();
  b.edit(id, "edited on B");
  EXPECT_EQ(b.sync().error(), SyncError::cloud_history_off());
  auto refused = a.h.service.requests("POST", "/v1/transcriptions/batch");
  ASSERT_FALSE(refused.empty());
  // That failure switches b off locally too: its edited row stays but becomes local_only, and the
  // queue is emptied. The status then shows nothing pending, and being refused does not count as
  // being offline.
  EXPECT_EQ(b.text("SELECT group_concat(sync_status) FROM history"), "local_only");
  EXPECT_EQ(b.text("SELECT count(*) FROM sync_queue"), "0");
  EXPECT_EQ(b.sync_state->status.get().pending, 0);
  EXPECT_FALSE(b.sync_state->status.get().offline);
}

}  // namespace
