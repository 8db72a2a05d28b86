// Planning of the refresh loop, with the manual clock and a recording sleeper.
#include "auth/refresh_loop.hpp"
#include "runtime/time.hpp"
#include "support/auth_harness.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using tv::auth::plan_refresh_wait;
using tv::auth::SignedIn;
using tv::auth::SignedOut;
using tv::runtime::Instant;

TEST(RefreshPlan, WaitByState) {
  const tv::api::Account account{"u", "e", true, std::nullopt, {false}, std::nullopt, std::nullopt};
  const Instant now(std::chrono::hours(10));
  struct Case {
    tv::auth::AuthSnapshot snapshot;
    std::optional<Instant> expiry;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {
      {SignedOut{}, std::nullopt, 3600s},
      {SignedOut{}, now + 10s, 3600s},
      {SignedOut{.retrying = true}, std::nullopt, 300s},
      {SignedIn{account, true}, now + 3600s, 300s},
      {SignedIn{account, false}, std::nullopt, 300s},
      {SignedIn{account, false}, now + 3600s, 3540s},
      {SignedIn{account, false}, now + 30s, 5s},
      {SignedIn{account, false}, now + 64s, 5s},
      {SignedIn{account, false}, now + 66s, 6s},
      {SignedIn{account, false}, now - 10s, 5s},
      {SignedIn{account, false}, Instant::max(),
       std::chrono::duration_cast<std::chrono::milliseconds>(Instant::max() - (now + 60s))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_refresh_wait(c.snapshot, c.expiry, now), c.wait);
  }
}

// Records each planned wait; waits until cancelled unless told to finish.
struct Sleeper {
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> waits;
  int finish_next = 0;

  tv::auth::Sleeper as_function() {
    return [this](std::chrono::milliseconds wait) -> tv::runtime::Task<void> {
      bool finish = false;
      {
        std::lock_guard lock(mutex);
        waits.push_back(wait);
        if (finish_next > 0) {
          --finish_next;
          finish = true;
        }
      }
      if (!finish) co_await tv::runtime::sleep(1h);
    };
  }
  std::vector<std::chrono::milliseconds> wait_for(std::size_t count) {
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard lock(mutex);
        if (waits.size() >= count) return waits;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex);
    return waits;
  }
};

TEST(RefreshLoop, PlansAgainOnEveryPublication) {
  tv::test::AuthHarness h;
  Sleeper sleeper;
  tv::runtime::spawn(h.runtime, tv::auth::run_token_refresh_loop(h.manager, sleeper.as_function()), "loop");
  EXPECT_EQ(sleeper.wait_for(1), (std::vector<std::chrono::milliseconds>{3600s})) << "signed out";

  h.stored_session();
  h.run(h.manager->refresh_tokens());  // a sign-in elsewhere publishes SignedIn
  EXPECT_EQ(sleeper.wait_for(2).at(1), 3540s) << "60 s before a 3600 s token expires";

  h.service.control("PUT", "/account/tokens", {{"accessTokenExpiresIn", 30}});
  h.run(h.manager->refresh_tokens());
  EXPECT_EQ(sleeper.wait_for(3).at(2), 5s) << "a 30 s token: 5 s after each plan";

  h.manager->publish(SignedIn{h.kv->data().account.value(), true});
  EXPECT_EQ(sleeper.wait_for(4).at(3), 300s) << "offline";
  EXPECT_EQ(h.service.requests("POST", "/v1/auth/refresh").size(), 2u) << "publications refresh nothing";
}

TEST(RefreshLoop, TheEndOfAWaitRefreshesUnlessSignedOut) {
  tv::test::AuthHarness h;
  h.stored_session();
  Sleeper sleeper;
  sleeper.finish_next = 1;
  tv::runtime::spawn(h.runtime, tv::auth::run_token_refresh_loop(h.manager, sleeper.as_function()), "loop");
  // The refresh after the first wait publishes before the next plan reads
  // the state, so it does not cut the next wait short.
  auto waits = sleeper.wait_for(2);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{3540s, 3540s}));
  EXPECT_EQ(h.service.requests("POST", "/v1/auth/refresh").size(), 2u) << "the first and one after the wait";

  // Signed out, the end of a wait sends nothing.
  {
    std::lock_guard lock(sleeper.mutex);
    sleeper.finish_next = 1;
  }
  h.manager->publish(SignedOut{});
  waits = sleeper.wait_for(4);
  ASSERT_EQ(waits.size(), 4u);
  EXPECT_EQ(waits[2], 3600s);
  EXPECT_EQ(waits[3], 3600s);
  EXPECT_EQ(h.service.requests("POST", "/v1/auth/refresh").size(), 2u) << "nothing sent while signed out";
}

// A home whose sign-in was never confirmed (no account stored yet) shows
// signed out when the account fetch fails; the keychain entry stays and the
// loop tries again as it does offline, until the account arrives.
TEST(RefreshLoop, ASignInNotYetConfirmedIsRetried) {
  tv::test::AuthHarness h;
  h.stored_session();
  h.service.script({{"path", "/v1/users/me"}, {"status", 401}, {"once", true}});
  Sleeper sleeper;
  sleeper.finish_next = 1;
  tv::runtime::spawn(h.runtime, tv::auth::run_token_refresh_loop(h.manager, sleeper.as_function()), "loop");
  auto waits = sleeper.wait_for(2);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{300s, 3540s}));
  EXPECT_EQ(h.service.requests("POST", "/v1/auth/refresh").size(), 2u);
  EXPECT_TRUE(tv::auth::is_signed_in_online(h.manager->auth_snapshot()));
  EXPECT_TRUE(h.tokens->token().has_value());
}

// The program's loop (the runtime's own timer) stops with the runtime while
// it waits, whether the manager is still held elsewhere or only by the loop.
TEST(RefreshLoop, StopsWithTheRuntimeWhileWaiting) {
  for (bool held_elsewhere : {false, true}) {
    SCOPED_TRACE(held_elsewhere ? "manager held elsewhere" : "manager held by the loop only");
    auto h = std::make_unique<tv::test::AuthHarness>();
    h->stored_session();
    auto follower = h->manager->subscribe();
    tv::auth::spawn_token_refresh_loop(h->manager);
    EXPECT_EQ(h->run(follower.changed()), true) << "the first refresh published";
    std::this_thread::sleep_for(5ms);  // the loop is waiting for the renewal now
    auto manager = held_elsewhere ? h->manager : nullptr;
    h.reset();
    EXPECT_TRUE(!manager || tv::auth::is_signed_in_online(manager->auth_snapshot()));
  }
}

}  // namespace
