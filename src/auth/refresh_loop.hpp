#pragma once
// The background task that keeps the credentials fresh: the first refresh at
// start-up, a renewal shortly before the access token expires, a retry while
// the service is unreachable, and a new plan on every change of the auth state.

#include "auth/auth_manager.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tv::auth {

struct RefreshTimes {
  std::chrono::milliseconds signed_out{std::chrono::hours(1)};
  std::chrono::milliseconds offline{std::chrono::minutes(5)};
  std::chrono::milliseconds renew_ahead{std::chrono::minutes(1)};
  std::chrono::milliseconds shortest{std::chrono::seconds(5)};
};

// How long to wait before the next refresh: signed out 1 h; offline, signed
// out while retrying, or online without a cached token, 5 min; online with a token until 60 s before
// it expires; never less than 5 s.
std::chrono::milliseconds plan_refresh_wait(const AuthSnapshot& snapshot,
                                            std::optional<runtime::Instant> token_expiry, runtime::Instant now,
                                            const RefreshTimes& times = {});

// Waits for a duration (cancellable); tests pass their own.
using Sleeper = std::function<Task<void>(std::chrono::milliseconds)>;

// Never returns.
Task<void> run_token_refresh_loop(std::shared_ptr<AuthManager> manager, Sleeper sleep, RefreshTimes times = {});
void spawn_token_refresh_loop(std::shared_ptr<AuthManager> manager);

}  // namespace tv::auth
