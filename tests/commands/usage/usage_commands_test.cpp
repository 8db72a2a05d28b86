#include "commands/usage/usage_commands.hpp"

#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

namespace tv::commands {
namespace {

// 2026-03-10 20:00:00 UTC.
constexpr std::int64_t kEvening = 1'773'172'800'000;

class UsageStateTest : public tv::testing::StoreTest {
 protected:
  state::Local local_{open_db(), settings::Settings{}, std::make_shared<const runtime::ManualClock>(kEvening)};
};

TEST_F(UsageStateTest, ReplyHoldsBothWindowsThenTheCloudStatus) {
  usage::UsageLog usage({{.at_ms = kEvening - 86'400'000, .speech_ms = 2500, .words = 7},
                         {.at_ms = kEvening, .speech_ms = 999, .words = 3}});
  speech::hybrid::CloudSpeechState cloud;
  EXPECT_EQ(usage_state(usage, local_, cloud, -300).dump(),
            R"({"today":{"dictations":1,"words":3,"speechSeconds":0},)"
            R"("recent":{"dictations":2,"words":10,"speechSeconds":3},"cloudStt":null})");

  cloud.record.status = api::CloudSttStatus{.enabled = true, .languages = {"mn-MN"}};
  EXPECT_EQ(usage_state(usage, local_, cloud, 480)["cloudStt"].dump(), R"({"enabled":true,"languages":["mn-MN"]})");
}

}  // namespace
}  // namespace tv::commands
