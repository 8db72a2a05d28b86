/*
 * Plans and runs the renewal of the tokens. After a first refresh, each round reads the auth
 * state, turns it into a wait and sleeps until the time is up or a new state is published. Only an
 * elapsed wait leads to a refresh; a publication just leads to a new plan.
 */
#include "auth/refresh_loop.hpp"

#include "runtime/time.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace tv::auth {
namespace {

// Signed out for good: only a sign-in (a publication) wakes the loop in time.
bool signed_out_for_good(const AuthSnapshot& snapshot) {
  const auto* out = std::get_if<SignedOut>(&snapshot);
  return out && !out->retrying;
}

}  // namespace

std::chrono::milliseconds plan_refresh_wait(const AuthSnapshot& snapshot,
                                            std::optional<runtime::Instant> token_expiry, runtime::Instant now,
                                            const RefreshTimes& times) {
  std::chrono::milliseconds wait = times.offline;
  if (signed_out_for_good(snapshot)) {
    wait = times.signed_out;
  } else if (is_signed_in_online(snapshot) && token_expiry) {
    auto renew_at = now + times.renew_ahead;
    // With the default times, a token that ends in 10 min gives a wait of 9 min; one that ends in
    // 40 s gives 0, which the floor below raises to 5 s, so the loop cannot spin on an expired
    // token.
    wait = *token_expiry > renew_at
               ? std::chrono::duration_cast<std::chrono::milliseconds>(*token_expiry - renew_at)
               : std::chrono::milliseconds(0);
  }
  return std::max(wait, times.shortest);
}

Task<void> run_token_refresh_loop(std::shared_ptr<AuthManager> manager, Sleeper sleep, RefreshTimes times) {
  using namespace boost::asio::experimental::awaitable_operators;
  co_await manager->refresh_tokens();
  for (;;) {
    // Subscribed before the state is read: a publication after the read
    // ends the wait and the loop plans again.
    auto follower = manager->subscribe();
    auto snapshot = manager->auth_snapshot();
    std::optional<runtime::Instant> expiry;
    if (is_signed_in_online(snapshot)) expiry = co_await manager->token_expiry();
    auto wait = plan_refresh_wait(snapshot, expiry, manager->clock().now(), times);
    Task<void> timer = sleep(wait);
    Task<bool> published = follower.changed();
    // The first of the two to finish cancels the other; index 0 is the timer.
    auto either = std::move(timer) || std::move(published);
    auto woke = co_await std::move(either);
    // The state is read again because it may have changed during the wait.
    if (woke.index() == 0 && !signed_out_for_good(manager->auth_snapshot())) {
      co_await manager->refresh_tokens();
    }
  }
}

void spawn_token_refresh_loop(std::shared_ptr<AuthManager> manager) {
  // Taken first, because the next line moves the manager away.
  auto executor = manager->executor();
  runtime::spawn(executor, run_token_refresh_loop(std::move(manager), runtime::sleep), "token refresh loop");
}

}  // namespace tv::auth
