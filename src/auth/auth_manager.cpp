/*
 * Keeps a sign-in alive: trades the stored refresh token for new tokens, caches the access token,
 * fetches the account and publishes the resulting state. A refresh does these steps in that order
 * under refresh_lock_, while cache_mutex_ is held only for short looks at the cached token.
 * Callers wanting a token enter that path when the cache does not serve them. An unreachable
 * service leads to offline_fallback, a refused refresh token to clear_auth_state and SignedOut.
 * The pending browser login is separate, under its own mutex.
 */
#include "auth/auth_manager.hpp"

#include "log/log.hpp"
#include "util/compare.hpp"

#include <limits>

namespace tv::auth {
namespace {

const log::Target logger{"taviren_voice_lib::auth"};

// With 30 s left on the token, access_token refreshes it first, while cached_token, which cannot
// wait, still hands it out.
constexpr std::chrono::seconds valid_ahead{60};
constexpr std::chrono::seconds cached_valid_ahead{10};

}  // namespace

runtime::Instant expiry_after(runtime::Instant now, std::uint64_t seconds) {
  using Duration = runtime::Instant::duration;
  // Compared in whole seconds before the conversion to clock ticks, which could overflow for a
  // huge lifetime. With room for 1000 s, 999 gives now plus 999 s; 1000 or more gives the latest
  // instant.
  const auto room = runtime::Instant::max() - now;
  const auto max_seconds = std::chrono::duration_cast<std::chrono::seconds>(room).count();
  if (seconds >= static_cast<std::uint64_t>(max_seconds)) return runtime::Instant::max();
  return now + std::chrono::duration_cast<Duration>(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

Task<std::expected<api::Tokens, api::ApiError>> send_token_request(const api::ApiClient& client,
                                                                   net::HttpRequest request) {
  auto reply = co_await api::api_send(client, std::move(request));
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (!*reply) co_return std::unexpected(api::ApiError::unreachable());
  auto tokens = api::read_tokens(**reply);
  if (!tokens) co_return std::unexpected(api::ApiError::unreachable());
  co_return std::move(*tokens);
}

std::shared_ptr<AuthManager> AuthManager::make(Parts parts) {
  // The constructor is private, so std::make_shared cannot reach it. The object must be owned by a
  // shared_ptr because cached_token calls shared_from_this.
  return std::shared_ptr<AuthManager>(new AuthManager(std::move(parts)));
}

Task<std::expected<std::string, AuthError>> AuthManager::access_token() {
  {
    // This guard must be gone before the refresh: save_tokens takes cache_mutex_ itself and would
    // otherwise wait for its own caller.
    auto guard = co_await cache_mutex_.lock();
    if (cache_ && clock().now() + valid_ahead < cache_->expires_at) co_return cache_->token;
  }
  co_await refresh_tokens();
  auto guard = co_await cache_mutex_.lock();
  if (cache_) co_return cache_->token;
  // The state left by the refresh picks the error: SignedOut, also with retrying set, gives
  // NotSignedIn; a stored account shown offline gives Unreachable.
  if (std::holds_alternative<SignedOut>(auth_snapshot())) co_return std::unexpected(AuthError::NotSignedIn);
  co_return std::unexpected(AuthError::Unreachable);
}

std::optional<std::string> AuthManager::cached_token() {
  // A lock held elsewhere counts as a miss. The access_token call spawned below then sends nothing
  // if it finds the token good for more than 60 s.
  if (auto guard = cache_mutex_.try_lock()) {
    if (cache_ && clock().now() + cached_valid_ahead < cache_->expires_at) return cache_->token;
  }
  if (is_signed_in_online(auth_snapshot())) {
    // The manager is passed as a parameter, not captured: a coroutine keeps its parameters in its
    // frame, but captures would die with this temporary lambda.
    runtime::spawn(
        executor(),
        [](std::shared_ptr<AuthManager> self) -> Task<void> {
          auto ignored = co_await self->access_token();
          (void)ignored;
        }(shared_from_this()),
        "token refresh");
  }
  return std::nullopt;
}

Task<std::optional<runtime::Instant>> AuthManager::token_expiry() {
  auto guard = co_await cache_mutex_.lock();
  co_return cache_ ? std::optional(cache_->expires_at) : std::nullopt;
}

Task<std::optional<std::string>> AuthManager::any_cached_token() {
  auto guard = co_await cache_mutex_.lock();
  co_return cache_ ? std::optional(cache_->token) : std::nullopt;
}

Task<std::expected<std::optional<std::string>, std::string>> AuthManager::read_refresh_token() {
  // see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits
  auto job = [store = parts_.token_store] { return store->get(); };
  auto stored = co_await runtime::run_blocking(*parts_.blocking, std::move(job));
  co_return stored;
}

Task<void> AuthManager::refresh_tokens() {
  // The result can be dropped because access_token and token_after_refusal read the outcome from
  // the cache and the published state.
  auto ignored = co_await refresh_and_fetch();
  (void)ignored;
}

Task<std::expected<api::ApiReply, AuthError>> AuthManager::send_authorised(net::HttpRequest request) {
  // The request is kept in the lambda and not moved out, since a 401 makes the template send it a
  // second time with another token.
  auto send = [this, request = std::move(request)](const std::string& token) {
    return api::api_send(api(), api::with_bearer(request, token));
  };
  auto unauthorised = [](const api::ApiReply& reply) { return !reply && reply.error().is_status(401); };
  return send_authorised<api::ApiReply>(std::move(send), unauthorised);
}

Task<std::expected<std::string, AuthError>> AuthManager::token_after_refusal(std::string refused) {
  bool replaced = false;
  {
    auto guard = co_await cache_mutex_.lock();
    // Say two calls were refused with token A. If the first has already brought in B when the
    // second looks here, the second uses B without another refresh. An empty cache counts as not
    // replaced.
    replaced = cache_ && cache_->token != refused;
  }
  // access_token alone would not do: the refused token may be far from its expiry and would be
  // handed back.
  if (!replaced) co_await refresh_tokens();
  auto fresh = co_await access_token();
  co_return fresh;
}

Task<std::expected<void, AuthError>> AuthManager::refresh_and_fetch() {
  // Taken before the refresh token is read, so a second caller reads the one the first has just
  // stored, not the one it used up.
  auto serialised = co_await refresh_lock_.lock();
  auto done = co_await refresh_and_fetch_locked(Origin::tokens_at_hand);
  co_return done;
}

Task<std::expected<void, AuthError>> AuthManager::refresh_and_fetch_locked(Origin origin) {
  auto stored = co_await read_refresh_token();
  // A keychain that cannot be read does not prove the token is missing, so the stored account
  // stays, offline. An entry that is truly absent signs out below.
  if (!stored) {
    logger.warn("could not read the refresh token", log::err(stored.error()));
    offline_fallback();
    co_return std::unexpected(AuthError::Unreachable);
  }
  if (!*stored) {
    publish(SignedOut{});
    co_return std::unexpected(AuthError::NotSignedIn);
  }
  // The program is ending: a refresh sent now could not store its token.
  auto rotation = rotations_.start();
  if (!rotation) co_return std::unexpected(AuthError::Unreachable);
  json::Json body = json::Json::object();
  body["refreshToken"] = **stored;
  auto request = api::json_request("POST", api().url("/auth/refresh"), body);
  auto tokens = co_await send_token_request(api(), std::move(request));
  if (tokens) {
    // The stored token is dead from here on: the new one goes to the
    // keychain before anything else is done with the reply.
    auto saved = co_await save_tokens(*tokens);
    // Ended as soon as the save is over, so finish_rotations need not wait for the account request
    // too.
    rotation.reset();
    if (!saved) co_return saved;
    auto fetched = co_await request_account();
    co_return co_await settle_account(std::move(fetched), origin);
  }
  rotation.reset();
  if (tokens.error().is_status(401)) {
    // A sign-out the user did not ask for: the log says why.
    logger.warn("the service refused the stored sign-in; signed out, the user must sign in again",
                log::err(api::error_text(tokens.error())));
    co_await clear_auth_state();
    publish(SignedOut{});
    co_return std::unexpected(AuthError::NotSignedIn);
  }
  // Failures other than a 401 leave the refresh token in the keychain for a later attempt.
  offline_fallback();
  co_return std::unexpected(AuthError::Unreachable);
}

Task<std::expected<void, AuthError>> AuthManager::save_tokens(const api::Tokens& tokens) {
  // Stored before the cache changes, so a failed save leaves the earlier access token in place. A
  // reply without a refresh token keeps the stored one.
  if (tokens.refresh_token) {
    auto job = [store = parts_.token_store, token = *tokens.refresh_token] { return store->set(token); };
    auto stored = co_await runtime::run_blocking(*parts_.blocking, std::move(job));
    if (!stored) {
      logger.error("could not save the refresh token", log::err(stored.error()));
      co_return std::unexpected(AuthError::Unreachable);
    }
  }
  auto expires_at = expiry_after(clock().now(), tokens.access_token_expires_in);
  auto guard = co_await cache_mutex_.lock();
  cache_ = CachedToken{tokens.access_token, expires_at};
  co_return std::expected<void, AuthError>();
}

Task<std::expected<void, AuthError>> AuthManager::fetch_account() {
  auto fetched = co_await request_account();
  if (!fetched && fetched.error() == AccountFailure::unauthorized) {
    // Most often only the access token died early (revoked by the service,
    // a clock jump) while the refresh token is still good: refresh once and
    // ask again. Only a refused refresh signs out.
    co_return co_await refresh_and_fetch();
  }
  co_return co_await settle_account(std::move(fetched), Origin::tokens_at_hand);
}

Task<std::expected<void, AuthError>> AuthManager::complete_sign_in(const api::Tokens& tokens) {
  auto serialised = co_await refresh_lock_.lock();
  auto saved = co_await save_tokens(tokens);
  if (!saved) co_return saved;
  auto fetched = co_await request_account();
  if (!fetched && fetched.error() == AccountFailure::unauthorized) {
    // The refresh lock is already held, so refresh_and_fetch would wait for itself here. Passing
    // sign_in on keeps an account switch allowed after the extra refresh.
    co_return co_await refresh_and_fetch_locked(Origin::sign_in);
  }
  co_return co_await settle_account(std::move(fetched), Origin::sign_in);
}

Task<std::expected<api::Account, AuthManager::AccountFailure>> AuthManager::request_account() {
  auto token = co_await any_cached_token();
  if (!token) co_return std::unexpected(AccountFailure::no_token);
  auto request = api::with_bearer({.url = api().url("/users/me")}, *token);
  auto reply = co_await api::api_send(api(), std::move(request));
  if (!reply && reply.error().is_status(401)) co_return std::unexpected(AccountFailure::unauthorized);
  if (reply && *reply) {
    if (auto read = api::read_account(**reply, (*reply)->value())) co_return std::move(*read);
  }
  // Everything but a 401 ends here, including other statuses, an empty reply and an unreadable
  // body, so none of them is taken for a refused token.
  co_return std::unexpected(AccountFailure::unreachable);
}

Task<std::expected<void, AuthError>> AuthManager::settle_account(std::expected<api::Account, AccountFailure> fetched,
                                                                 Origin origin) {
  if (!fetched) {
    switch (fetched.error()) {
      // No request was sent, so the published state stays as it is.
      case AccountFailure::no_token: co_return std::unexpected(AuthError::NotSignedIn);
      // Only ever a token a refresh has just issued: the service accepted the
      // refresh token a moment ago, so a refusal of what it issued is its
      // own passing fault, not a sign-out. Only a refused refresh signs out;
      // this waits offline for the next refresh like an unreachable service.
      case AccountFailure::unauthorized:
      case AccountFailure::unreachable: break;
    }
    offline_fallback();
    co_return std::unexpected(AuthError::Unreachable);
  }
  api::Account& account = *fetched;

  auto record = parts_.kv->data();
  // The owner outlives a sign-out, as clear_auth_state resets only the account and the check time.
  // If A signs out and B signs in, the ids still differ and the switch runs. The account's id
  // stands in when a record has no owner.
  std::optional<std::string> previous = record.owner_user_id;
  if (!previous && record.account) previous = record.account->id;
  if (previous && *previous != account.id) {
    auto switched = co_await switch_account(*previous, account, origin);
    if (!switched) co_return switched;
  }

  // The new owner is written only after the switch succeeded; earlier, a failed clearing would
  // leave the previous user's data under the new id. A failed write is only logged, and the user
  // is still signed in for this run.
  auto written = parts_.kv->update([&](kv::KvData& data) {
    data.last_auth_ok_at = clock().now_ms();
    data.owner_user_id = account.id;
    data.account = account;
  });
  if (!written) logger.error("could not persist the auth state", log::err(written.error().message()));
  // Moved last, because the update above copies from the same object.
  publish(SignedIn{std::move(account), false});
  co_return std::expected<void, AuthError>();
}

Task<std::expected<void, AuthError>> AuthManager::switch_account(const std::string& previous,
                                                                 const api::Account& account, Origin origin) {
  if (origin != Origin::sign_in) {
    // The service named another user for the tokens at hand. Clearing here
    // would delete the owner's rows not yet uploaded; the user decides by
    // signing in again.
    logger.warn("the service named another account than the signed-in one; signed out, its data kept",
                log::kv("owner", previous), log::kv("account", account.id));
    co_await clear_auth_state();
    publish(SignedOut{});
    co_return std::unexpected(AuthError::NotSignedIn);
  }
  const AccountSwitchHook* hook = switch_hook_.get();
  if (!hook) co_return std::expected<void, AuthError>();
  Task<bool> clearing = (*hook)();
  const bool cleared = co_await std::move(clearing);
  if (cleared) co_return std::expected<void, AuthError>();
  // The hook did not clear the old data, so the new user's tokens, already saved, are removed
  // again. The owner stays recorded, so the next sign-in by another account tries the clearing
  // again.
  co_await clear_auth_state();
  publish(SignedOut{});
  co_return std::unexpected(AuthError::Unreachable);
}

void AuthManager::offline_fallback() {
  auto record = parts_.kv->data();
  if (record.account && record.last_auth_ok_at) {
    publish(SignedIn{std::move(*record.account), true});
  } else {
    publish(SignedOut{.retrying = true});
  }
}

// Takes cache_mutex_ at the end, so no caller may hold it. The entry is removed from the keychain
// first.
Task<void> AuthManager::clear_auth_state() {
  auto job = [store = parts_.token_store] { store->remove(); };
  co_await runtime::run_blocking(*parts_.blocking, std::move(job));
  auto written = parts_.kv->update([](kv::KvData& data) {
    data.account.reset();
    data.last_auth_ok_at.reset();
  });
  if (!written) logger.error("could not clear the auth state", log::err(written.error().message()));
  auto guard = co_await cache_mutex_.lock();
  cache_.reset();
}

void AuthManager::begin_login(std::string state, std::string verifier) {
  PendingLogin login{std::move(state), std::move(verifier), clock().now()};
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(login);
}

std::expected<PendingLogin, AuthError> AuthManager::take_login(std::string_view state,
                                                               std::chrono::seconds max_age) {
  std::lock_guard lock(pending_mutex_);
  if (!pending_) return std::unexpected(AuthError::NoLogin);
  auto now = clock().now();
  // Cut down to whole seconds: with a limit of 600 s, a login 599.9 s old counts as 599 and
  // passes, and one of 600 s is dropped. A clock now behind the start gives age zero.
  auto age = now > pending_->started ? std::chrono::duration_cast<std::chrono::seconds>(now - pending_->started)
                                     : std::chrono::seconds(0);
  if (age >= max_age) {
    pending_.reset();
    return std::unexpected(AuthError::NoLogin);
  }
  if (!util::constant_time_equal(state, pending_->state)) return std::unexpected(AuthError::StateMismatch);
  // Removed on a match, so the same callback arriving twice gets NoLogin the second time.
  PendingLogin taken = std::move(*pending_);
  pending_.reset();
  return taken;
}

std::optional<PendingLogin> AuthManager::pending_login() const {
  std::lock_guard lock(pending_mutex_);
  return pending_;
}

}  // namespace tv::auth
