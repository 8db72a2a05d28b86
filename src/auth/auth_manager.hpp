#pragma once
// The one object that knows who is signed in: the access token in memory,
// the refresh token in the keychain, the auth record in "kv.json", and the
// auth state as a watch that other tasks follow.

#include "api/client.hpp"
#include "api/records.hpp"
#include "auth/auth_error.hpp"
#include "auth/snapshot.hpp"
#include "auth/token_rotations.hpp"
#include "auth/token_store.hpp"
#include "kv/kv_store.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/set_once.hpp"
#include "runtime/task.hpp"
#include "runtime/watch.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tv::auth {

using runtime::Task;

// The browser login in progress.
struct PendingLogin {
  std::string state;     // 24 random bytes, base64url (32 characters)
  std::string verifier;  // 32 random bytes, base64url (43 characters)
  runtime::Instant started;
};

// Clears the previous account's local data when another account signs in;
// true when it did.
using AccountSwitchHook = std::function<Task<bool>()>;

struct CachedToken {
  std::string token;
  runtime::Instant expires_at;
};

// `now` plus `seconds`, the latest instant when that is beyond the clock's range.
runtime::Instant expiry_after(runtime::Instant now, std::uint64_t seconds);

// POST to a token endpoint: the tokens, or Unreachable for no reply, a 5xx,
// a 204 or a body that is not Tokens; Status for any other failure.
Task<std::expected<api::Tokens, api::ApiError>> send_token_request(const api::ApiClient& client,
                                                                   net::HttpRequest request);

class AuthManager : public std::enable_shared_from_this<AuthManager> {
 public:
  struct Parts {
    std::shared_ptr<const api::ApiClient> api;
    std::shared_ptr<TokenStore> token_store;
    std::shared_ptr<kv::KvStore> kv;
    std::shared_ptr<const runtime::Clock> clock;
    runtime::Executor executor;       // where background refreshes run
    runtime::BlockingPool* blocking;  // keychain calls (an unlock prompt can block)
  };
  // Signed out, no token cached, no login pending.
  static std::shared_ptr<AuthManager> make(Parts parts);

  // Its refresh loop's: when to refresh, where to run.
  const runtime::Clock& clock() const { return *parts_.clock; }
  const runtime::Executor& executor() const { return parts_.executor; }

  // The auth state.
  AuthSnapshot auth_snapshot() const { return state_.get(); }
  runtime::WatchReceiver<AuthSnapshot> subscribe() const { return state_.subscribe(); }
  // Replaces the state and wakes every follower, also for an equal value.
  void publish(AuthSnapshot snapshot) { state_.publish(std::move(snapshot)); }

  // A valid access token, refreshing when the cached one expires within 60 s.
  Task<std::expected<std::string, AuthError>> access_token();
  // Never waits: the cached token when it is valid for 10 s more; otherwise
  // none, and a background refresh when signed in and online.
  std::optional<std::string> cached_token();
  // The cached token's expiry, waiting for the cache's lock.
  Task<std::optional<runtime::Instant>> token_expiry();
  // The cached access token whatever its expiry.
  Task<std::optional<std::string>> any_cached_token();

  // One full refresh; concurrent callers run one after another.
  Task<void> refresh_tokens();
  // At the program's end: no refresh starts any more, and one under way may
  // still store its rotated refresh token, for up to `limit`. False when one
  // had not stored it by then.
  bool finish_rotations(std::chrono::milliseconds limit) { return rotations_.close_and_wait(limit); }
  // Calls `send` with a valid access token. A 401 most often means only that
  // the token died early (revoked by the service, a clock jump): when
  // `refused` finds one in the reply, the tokens are refreshed once, unless
  // another call has already replaced the refused token, and `send` is
  // called again with the fresh token. A refused refresh signs out as
  // refresh_tokens does. The error: no token could be had, at first or after
  // the refusal.
  template <class Reply>
  Task<std::expected<Reply, AuthError>> send_authorised(std::function<Task<Reply>(const std::string&)> send,
                                                        std::function<bool(const Reply&)> refused);
  // The same for a request to the API, whose 401 is the refusal.
  Task<std::expected<api::ApiReply, AuthError>> send_authorised(net::HttpRequest request);
  Task<std::expected<void, AuthError>> save_tokens(const api::Tokens& tokens);
  // GET "/users/me". A 401 refreshes the tokens once and asks again. An
  // account other than the stored owner signs out without clearing its data:
  // only the user's own sign-in may switch accounts.
  Task<std::expected<void, AuthError>> fetch_account();
  // The end of an interactive sign-in: the tokens it was given, then the
  // account, whose switch from the stored owner clears the previous
  // account's local data (the hook). Serialised with the refreshes, so none
  // takes the new tokens for its own.
  Task<std::expected<void, AuthError>> complete_sign_in(const api::Tokens& tokens);
  // Publishes the stored account offline when the record has one and a time
  // of the last successful check; otherwise signed out.
  void offline_fallback();
  // Deletes the keychain entry, the account and the cached token; the caller
  // publishes SignedOut.
  Task<void> clear_auth_state();

  // Keychain calls on the blocking pool.
  Task<std::expected<std::optional<std::string>, std::string>> read_refresh_token();

  // The account-switch hook: the first one set stays.
  bool set_account_switch_hook(AccountSwitchHook hook) { return switch_hook_.set(std::move(hook)); }

  // The pending browser login, started now: starting one replaces any
  // earlier one.
  void begin_login(std::string state, std::string verifier);
  // Takes the pending login when `state` matches it (compared in constant
  // time): NoLogin when there is none or it is `max_age` old (it is then
  // dropped), StateMismatch when the state differs (it stays).
  std::expected<PendingLogin, AuthError> take_login(std::string_view state, std::chrono::seconds max_age);
  std::optional<PendingLogin> pending_login() const;

 private:
  explicit AuthManager(Parts parts) : parts_(std::move(parts)) {}
  const api::ApiClient& api() const { return *parts_.api; }

  enum class AccountFailure { no_token, unauthorized, unreachable };
  // Whether the user's own sign-in brought the account, or a refresh or a
  // later fetch with the tokens at hand.
  enum class Origin { sign_in, tokens_at_hand };
  // One GET "/users/me" with the cached token; changes nothing.
  Task<std::expected<api::Account, AccountFailure>> request_account();
  // Stores and publishes the fetched account, or acts on the failure: a 401
  // (of a token just issued) and an unreachable service fall back to offline.
  Task<std::expected<void, AuthError>> settle_account(std::expected<api::Account, AccountFailure> fetched,
                                                      Origin origin);
  // Another account than the stored owner: the sign-in's switch runs the
  // hook; any other signs out locally.
  Task<std::expected<void, AuthError>> switch_account(const std::string& previous, const api::Account& account,
                                                      Origin origin);
  // The refresh (under the refresh lock) and, when it gave tokens, the
  // account fetch, whose outcome it returns.
  Task<std::expected<void, AuthError>> refresh_and_fetch();
  // The same with the refresh lock already held.
  Task<std::expected<void, AuthError>> refresh_and_fetch_locked(Origin origin);
  // A valid access token once `refused` got a 401: refreshed first unless
  // another call has already replaced it.
  Task<std::expected<std::string, AuthError>> token_after_refusal(std::string refused);

  Parts parts_;
  runtime::Watch<AuthSnapshot> state_{SignedOut{}};
  mutable std::mutex pending_mutex_;
  std::optional<PendingLogin> pending_;
  runtime::AsyncMutex cache_mutex_;
  std::optional<CachedToken> cache_;  // under cache_mutex_
  runtime::AsyncMutex refresh_lock_;
  TokenRotations rotations_;
  runtime::SetOnce<AccountSwitchHook> switch_hook_;
};

template <class Reply>
Task<std::expected<Reply, AuthError>> AuthManager::send_authorised(
    std::function<Task<Reply>(const std::string&)> send, std::function<bool(const Reply&)> refused) {
  auto token = co_await access_token();
  if (!token) co_return std::unexpected(token.error());
  {
    // The refused reply goes before the refresh: a stream would hold its
    // transfer open meanwhile.
    Reply first = co_await send(*token);
    if (!refused(first)) co_return std::expected<Reply, AuthError>(std::in_place, std::move(first));
  }
  auto fresh = co_await token_after_refusal(std::move(*token));
  if (!fresh) co_return std::unexpected(fresh.error());
  Reply second = co_await send(*fresh);
  co_return std::expected<Reply, AuthError>(std::in_place, std::move(second));
}

}  // namespace tv::auth
