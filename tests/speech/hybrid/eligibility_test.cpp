// Whether a dictation tries the streaming recogniser, and how the auth state
// feeds the record that decides it.

#include "runtime/runtime.hpp"
#include "runtime/watch.hpp"
#include "speech/hybrid/cloud_state_refresh.hpp"
#include "speech/hybrid/eligibility.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace tv::speech::hybrid {
namespace {

using namespace std::chrono_literals;

CloudSpeechRecord allowing(std::vector<std::string> languages = {"mn-MN"}) {
  return {.status = api::CloudSttStatus{.enabled = true, .languages = std::move(languages)},
          .signed_in_online = true,
          .failures = 0,
          .cooldown_until = std::nullopt,
          .sticky_reason = std::nullopt};
}

TEST(StreamAllowedTest, EachCheckCanRefuse) {
  const runtime::Instant now = runtime::Instant(1000s);
  struct Case {
    const char* name;
    bool url;
    CloudSpeechRecord record;
    const char* language;
    bool allowed;
  };
  auto with = [](auto change) {
    CloudSpeechRecord record = allowing();
    change(record);
    return record;
  };
  const std::vector<Case> cases{
      {"everything allows", true, allowing(), "mn-MN", true},
      {"no stream URL", false, allowing(), "mn-MN", false},
      {"no status", true, with([](auto& r) { r.status.reset(); }), "mn-MN", false},
      {"offline", true, with([](auto& r) { r.signed_in_online = false; }), "mn-MN", false},
      {"language not in the account's list", true, allowing(), "en-US", false},
      {"letter case differs", true, allowing(), "mn-mn", false},
      {"built-in list when the account's is empty", true, allowing({}), "cmn-Hans-CN", true},
      {"bare language is not built in", true, allowing({}), "mn", false},
      {"disabled", true, with([](auto& r) { r.status->enabled = false; }), "mn-MN", false},
      {"sticky refusal", true, with([](auto& r) { r.sticky_reason = CloudFailure::disabled; }), "mn-MN", false},
      {"cool-down running", true, with([&](auto& r) { r.cooldown_until = now + 1ms; }), "mn-MN", false},
      {"cool-down reached", true, with([&](auto& r) { r.cooldown_until = now; }), "mn-MN", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream_allowed(c.url, c.record, c.language, now), c.allowed) << c.name;
  }
}

auth::AuthSnapshot signed_in(bool offline, std::optional<api::CloudSttStatus> status) {
  api::Account account;
  account.id = "u1";
  account.cloud_stt = std::move(status);
  return auth::SignedIn{.account = std::move(account), .offline = offline};
}

TEST(CloudStateRefreshTest, PassesFollowTheAuthState) {
  runtime::Runtime runtime(runtime::RuntimeOptions{.workers = 1, .blocking_threads = 1});
  auto state = std::make_shared<CloudSpeechState>();
  state->record.failures = 2;
  state->record.sticky_reason = CloudFailure::disabled;
  std::atomic<int> usage{0};
  std::optional<runtime::Watch<auth::AuthSnapshot>> watch(std::in_place, auth::SignedOut{});
  std::atomic<bool> ended{false};
  auto refresh = [&](runtime::WatchReceiver<auth::AuthSnapshot> rx) -> runtime::Task<void> {
    std::function<void()> count = [&] { ++usage; };
    co_await run_cloud_state_refresh(std::move(rx), state, std::move(count));
    ended = true;
  };
  runtime::spawn(runtime, refresh(watch->subscribe()), "refresh");

  auto settle = [&](int passes) {
    for (int i = 0; i < 200 && usage < passes; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);
  };
  const api::CloudSttStatus status{.enabled = true, .languages = {"mn-MN"}};

  settle(0);  // signed out: no event, sticky reason kept
  EXPECT_EQ(usage, 0);
  EXPECT_EQ(state->snapshot().sticky_reason, CloudFailure::disabled);

  watch->publish(signed_in(true, status));  // offline: status copied, sticky kept
  settle(1);
  EXPECT_EQ(usage, 1);
  EXPECT_EQ(state->snapshot().status, status);
  EXPECT_FALSE(state->snapshot().signed_in_online);
  EXPECT_EQ(state->snapshot().sticky_reason, CloudFailure::disabled);

  watch->publish(signed_in(false, status));  // online: sticky forgotten
  settle(2);
  EXPECT_TRUE(state->snapshot().signed_in_online);
  EXPECT_EQ(state->snapshot().sticky_reason, std::nullopt);

  watch->publish(signed_in(false, status));  // unchanged value: still a pass
  settle(3);
  EXPECT_EQ(usage, 3);

  watch->publish(auth::SignedOut{});
  settle(3);
  EXPECT_EQ(usage, 3);
  EXPECT_EQ(state->snapshot().status, std::nullopt);
  EXPECT_FALSE(state->snapshot().signed_in_online);
  EXPECT_EQ(state->snapshot().failures, 2U);  // never touched here

  watch.reset();  // the publisher goes: the task ends
  for (int i = 0; i < 200 && !ended; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace tv::speech::hybrid
