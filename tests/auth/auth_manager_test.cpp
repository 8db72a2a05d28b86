// AuthManager against the dev service: refresh outcomes, the account switch
// hook, serialised refreshes and the non-waiting cached token.
#include "auth/auth_manager.hpp"
#include "support/auth_harness.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tv::auth::AuthError;
using tv::auth::SignedIn;
using tv::auth::SignedOut;

tv::api::Account stored_account(std::string id = "user-1") {
  return {std::move(id), "old@b.mn", true, std::nullopt, {false}, std::nullopt, std::nullopt};
}

enum class State { Out, Online, Offline };

State state_of(const tv::auth::AuthSnapshot& snapshot) {
  if (std::holds_alternative<SignedOut>(snapshot)) return State::Out;
  return std::get<SignedIn>(snapshot).offline ? State::Offline : State::Online;
}

// Signed in online with a stored session; no request recorded yet.
void sign_in_online(tv::test::AuthHarness& h) {
  h.stored_session();
  h.run(h.manager->refresh_tokens());
  ASSERT_EQ(state_of(h.manager->auth_snapshot()), State::Online);
  h.service.clear_requests();
}

// Scripts the reply of "/v1/auth/refresh"; null leaves the service's own.
void script_refresh(tv::test::AuthHarness& h, nlohmann::json reply) {
  if (reply.is_null()) return;
  reply["path"] = "/v1/auth/refresh";
  h.service.script(reply);
}

TEST(AuthManagerRefresh, OutcomesByReply) {
  struct Case {
    std::string name;
    nlohmann::json reply;  // scripted reply of /v1/auth/refresh; null: the service's own
    bool record_ok;        // the record holds an account and lastAuthOkAt
    State state;
    bool keychain_kept;   // the stored refresh token is still there, unchanged
    bool record_cleared;  // account and lastAuthOkAt gone
  };
  const std::vector<Case> cases = {
      {"service answers", nullptr, false, State::Online, false, false},
      {"5xx with a stored check", {{"status", 503}}, true, State::Offline, true, false},
      {"5xx without a stored check", {{"status", 503}}, false, State::Out, true, false},
      {"400", {{"status", 400}, {"json", {{"error", {{"code", "BAD"}}}}}}, true, State::Offline, true, false},
      {"401", {{"status", 401}, {"json", {{"error", {{"code", "INVALID"}}}}}}, true, State::Out, false, true},
      {"204", {{"status", 204}}, true, State::Offline, true, false},
      {"no reply", {{"close", "abort"}}, true, State::Offline, true, false},
      {"negative lifetime",
       {{"body", R"({"accessToken":"a","accessTokenExpiresIn":-1})"}},
       true,
       State::Offline,
       true,
       false},
      {"fractional lifetime",
       {{"body", R"({"accessToken":"a","accessTokenExpiresIn":1.5})"}},
       true,
       State::Offline,
       true,
       false},
      {"exponent lifetime",
       {{"body", R"({"accessToken":"a","accessTokenExpiresIn":1e3})"}},
       true,
       State::Offline,
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tv::test::AuthHarness h;
    std::string refresh = h.stored_session();
    if (c.record_ok) {
      h.kv->update([](tv::kv::KvData& d) {
        d.account = stored_account();
        d.last_auth_ok_at = 1;
        d.owner_user_id = "user-1";
      });
    }
    script_refresh(h, c.reply);
    h.run(h.manager->refresh_tokens());
    EXPECT_EQ(state_of(h.manager->auth_snapshot()), c.state);
    EXPECT_EQ(h.tokens->token() == std::optional(refresh), c.keychain_kept);
    auto record = h.kv->data();
    if (c.record_cleared) {
      EXPECT_FALSE(record.account.has_value());
      EXPECT_FALSE(record.last_auth_ok_at.has_value());
      EXPECT_EQ(record.owner_user_id, std::optional<std::string>("user-1")) << "the owner survives";
      EXPECT_FALSE(h.tokens->token().has_value());
    }
    auto sent = h.service.requests("POST", "/v1/auth/refresh");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), nlohmann::json({{"refreshToken", refresh}}));
    EXPECT_EQ(sent[0].header("x-installation-id"), "install-1");
    EXPECT_FALSE(sent[0].has_header("authorization"));
  }
}

// A stored sign-in the service no longer knows (retired, revoked from
// another device) signs the user out at start: the log says so once, naming
// the service's refusal, never the token.
TEST(AuthManagerRefresh, ARefusedStoredSignInIsLoggedOnceWithoutTheToken) {
  tv::test::AuthHarness h;
  h.tokens->set("rt_retired-by-the-service");
  h.kv->update([](tv::kv::KvData& d) {
    d.account = stored_account();
    d.last_auth_ok_at = 1;
    d.owner_user_id = "user-1";
  });
  std::vector<std::string> logged;
  {
    tv::testing::LogCapture log("taviren_voice_lib=warn");
    h.run(h.manager->refresh_tokens());
    logged = log.lines();
  }
  EXPECT_EQ(tv::auth::auth_status_json(h.manager->auth_snapshot()).dump(), R"({"state":"signedOut"})");
  EXPECT_FALSE(h.tokens->token().has_value());
  EXPECT_EQ(logged,
            std::vector<std::string>{"WARN taviren_voice_lib::auth: the service refused the stored sign-in; "
                                     "signed out, the user must sign in again "
                                     "err=API error 401: INVALID_REFRESH_TOKEN"});
}

TEST(AuthManagerRefresh, AnAnswerStoresTokensAndTheAccount) {
  tv::test::AuthHarness h;
  std::string refresh = h.stored_session();
  h.run(h.manager->refresh_tokens());
  auto snapshot = h.manager->auth_snapshot();
  ASSERT_EQ(state_of(snapshot), State::Online);
  EXPECT_EQ(std::get<SignedIn>(snapshot).account.id, "user-1");
  ASSERT_TRUE(h.tokens->token().has_value());
  EXPECT_NE(*h.tokens->token(), refresh) << "the rotated refresh token is stored";
  auto record = h.kv->data();
  EXPECT_EQ(record.last_auth_ok_at, std::optional<std::int64_t>(h.clock->now_ms()));
  EXPECT_EQ(record.owner_user_id, std::optional<std::string>("user-1"));
  EXPECT_EQ(record.account->email, "demo@taviren.mn");
  auto me = h.service.requests("GET", "/v1/users/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_TRUE(me[0].header("authorization").starts_with("Bearer at_"));
}

TEST(AuthManagerRefresh, AReplyWithoutRefreshTokenKeepsTheStoredOne) {
  tv::test::AuthHarness h;
  std::string refresh = h.stored_session();
  h.service.control("PUT", "/account/tokens", {{"rotateRefreshToken", false}});
  h.run(h.manager->refresh_tokens());
  EXPECT_EQ(state_of(h.manager->auth_snapshot()), State::Online);
  EXPECT_EQ(h.tokens->token(), std::optional(refresh));
}

TEST(AuthManagerRefresh, NoStoredTokenOrAKeychainFailureSendsNothing) {
  tv::test::AuthHarness h;
  h.run(h.manager->refresh_tokens());
  EXPECT_EQ(state_of(h.manager->auth_snapshot()), State::Out);

  h.kv->update([](tv::kv::KvData& d) {
    d.account = stored_account();
    d.last_auth_ok_at = 1;
  });
  h.tokens->set("rt_x");
  h.tokens->fail_with("keychain unavailable");
  h.run(h.manager->refresh_tokens());
  EXPECT_EQ(state_of(h.manager->auth_snapshot()), State::Offline);
  EXPECT_TRUE(h.service.requests().empty());
}

TEST(AuthManagerAccount, FetchWithoutTokenChangesNothing) {
  tv::test::AuthHarness h;
  auto receiver = h.manager->subscribe();
  auto fetched = h.run(h.manager->fetch_account());
  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error(), AuthError::NotSignedIn);
  EXPECT_TRUE(h.service.requests().empty());
}

// A 401 from "/users/me" while a refresh token is held most often means an
// access token that died early: one refresh and a second ask keep the user
// signed in; only a refused refresh signs out. A fresh token refused too is
// the service's passing fault: signed in and offline until the next refresh.
TEST(AuthManagerAccount, A401RefreshesOnceAndAsksAgain) {
  struct Case {
    std::string name;
    nlohmann::json me;       // scripted reply of /v1/users/me
    nlohmann::json refresh;  // scripted reply of /v1/auth/refresh; null: the service's own
    State state;
    bool signed_out;  // keychain entry and stored account gone
    std::size_t me_asked;
    std::size_t refreshes;
  };
  const nlohmann::json first_refused = {{"status", 401}, {"once", true}};
  const nlohmann::json refused = {{"status", 401}, {"json", {{"error", {{"code", "INVALID"}}}}}};
  const std::vector<Case> cases = {
      {"refresh answers", first_refused, nullptr, State::Online, false, 2, 1},
      {"refresh refused", first_refused, refused, State::Out, true, 1, 1},
      {"refresh unreachable", first_refused, {{"status", 503}}, State::Offline, false, 1, 1},
      {"refresh answered 400", first_refused, {{"status", 400}}, State::Offline, false, 1, 1},
      {"fresh token refused too", refused, nullptr, State::Offline, false, 2, 1},
      {"a reply too large to read", {{"bodySize", 64 << 20}}, nullptr, State::Offline, false, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tv::test::AuthHarness h;
    ASSERT_NO_FATAL_FAILURE(sign_in_online(h));

    auto me = c.me;
    me["path"] = "/v1/users/me";
    h.service.script(me);
    script_refresh(h, c.refresh);
    auto fetched = h.run(h.manager->fetch_account());
    EXPECT_EQ(fetched.has_value(), c.state == State::Online);
    EXPECT_EQ(state_of(h.manager->auth_snapshot()), c.state);
    EXPECT_EQ(h.tokens->token().has_value(), !c.signed_out);
    EXPECT_EQ(h.kv->data().account.has_value(), !c.signed_out);
    EXPECT_EQ(h.service.requests("GET", "/v1/users/me").size(), c.me_asked);
    EXPECT_EQ(h.service.requests("POST", "/v1/auth/refresh").size(), c.refreshes);
  }
}

// At start the account is asked for right after the refresh: one 401 there
// used to delete the keychain entry for good.
TEST(AuthManagerAccount, A401RightAfterARefreshKeepsTheUserSignedIn) {
  tv::test::AuthHarness h;
  ASSERT_NO_FATAL_FAILURE(sign_in_online(h));
  h.service.script({{"path", "/v1/users/me"}, {"status", 401}, {"once", true}});
  h.run(h.manager->refresh_tokens());
  EXPECT_EQ(state_of(h.manager->auth_snapshot()), State::Offline);
  EXPECT_TRUE(h.tokens->token().has_value());
  EXPECT_TRUE(h.kv->data().account.has_value());
  EXPECT_EQ(h.service.requests("GET", "/v1/users/me").size(), 1u);

  // The usual retry finds the service answering again.
  h.run(h.manager->refresh_tokens());
  EXPECT_EQ(state_of(h.manager->auth_snapshot()), State::Online);
}

// What the pages are told after a refresh. A sign-in whose account the
// service refused, in a home with no account stored yet, keeps the keychain
// entry and is retried: the pages must tell it from the plain signed-out
// state, whose form stays as it was.
TEST(AuthManagerStatus, TheStatusOfEachRefreshOutcome) {
  struct Case {
    std::string name;
    bool session;       // the keychain holds a refresh token
    bool stored;        // the record holds an account and lastAuthOkAt
    nlohmann::json me;  // scripted reply of /v1/users/me; null: the service's own
    std::string status;
  };
  const nlohmann::json refused = {{"status", 401}};
  const std::vector<Case> cases = {
      {"no sign-in", false, false, nullptr, R"({"state":"signedOut"})"},
      {"account refused, none stored", true, false, refused, R"({"state":"signedOut","retrying":true})"},
      {"account refused, one stored", true, true, refused,
       R"({"state":"signedIn","account":{"id":"user-1","email":"old@b.mn","emailVerified":true,"name":null,)"
       R"("settings":{"cloudHistory":false},"revs":null,"cloudStt":null},"offline":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tv::test::AuthHarness h;
    if (c.session) h.stored_session();
    if (c.stored) {
      h.kv->update([](tv::kv::KvData& d) {
        d.account = stored_account();
        d.last_auth_ok_at = 1;
        d.owner_user_id = "user-1";
      });
    }
    if (!c.me.is_null()) {
      auto me = c.me;
      me["path"] = "/v1/users/me";
      h.service.script(me);
    }
    h.run(h.manager->refresh_tokens());
    EXPECT_EQ(tv::auth::auth_status_json(h.manager->auth_snapshot()).dump(), c.status);
    EXPECT_EQ(h.tokens->token().has_value(), c.session);
  }
}

// Any call made with the access token gets the same second chance as the
// account fetch: a 401 refreshes once and sends the request again.
TEST(AuthManagerAuthorisedSend, A401RefreshesOnceAndSendsAgain) {
  struct Case {
    std::string name;
    nlohmann::json events;      // scripted replies of POST /v1/analytics/events
    nlohmann::json refresh;     // scripted reply of /v1/auth/refresh; null: the service's own
    bool sent;                  // the call reached the service (no AuthError)
    std::optional<int> status;  // the reply's failure status; none: answered
    State state;
    std::size_t posted;
    std::size_t refreshes;
  };
  const nlohmann::json refused_once = {{"status", 401}, {"once", true}};
  const nlohmann::json refused = {{"status", 401}};
  const std::vector<Case> cases = {
      {"answered", nlohmann::json::array(), nullptr, true, std::nullopt, State::Online, 1, 0},
      {"refused once", {refused_once}, nullptr, true, std::nullopt, State::Online, 2, 1},
      {"refused twice", {refused}, nullptr, true, 401, State::Online, 2, 1},
      {"forbidden: no refresh", {{{"status", 403}}}, nullptr, true, 403, State::Online, 1, 0},
      {"refresh refused", {refused_once}, {{"status", 401}}, false, std::nullopt, State::Out, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tv::test::AuthHarness h;
    ASSERT_NO_FATAL_FAILURE(sign_in_online(h));
    for (auto script : c.events) {
      script["method"] = "POST";
      script["path"] = "/v1/analytics/events";
      h.service.script(script);
    }
    script_refresh(h, c.refresh);
    tv::json::Json body = tv::json::Json::object();
    body["events"] = tv::json::Json::array();
    auto request = tv::api::json_request("POST", h.api->url("/analytics/events"), body);
    auto sent = h.run(h.manager->send_authorised(std::move(request)));
    ASSERT_EQ(sent.has_value(), c.sent);
    if (c.sent) {
      EXPECT_EQ(sent->has_value(), !c.status.has_value());
      if (c.status) {
        EXPECT_TRUE(sent->error().is_status(*c.status));
      }
    }
    EXPECT_EQ(state_of(h.manager->auth_snapshot()), c.state);
    auto posted = h.service.requests("POST", "/v1/analytics/events");
    EXPECT_EQ(posted.size(), c.posted);
    EXPECT_EQ(h.service.requests("POST", "/v1/auth/refresh").size(), c.refreshes);
    if (posted.size() == 2) {
      EXPECT_NE(posted[0].header("authorization"), posted[1].header("authorization"))
          << "the second request bears the refreshed token";
    }
  }
}

// Tokens of a session made at the service without the browser, as a
// sign-in's code exchange would bring them.
tv::api::Tokens session_tokens(tv::test::AuthHarness& h) {
  auto session = h.service.control("POST", "/account/session", nlohmann::json::object());
  return {session.at("accessToken").get<std::string>(), session.at("accessTokenExpiresIn").get<std::uint64_t>(),
          session.at("refreshToken").get<std::string>()};
}

TEST(AuthManagerAccount, SwitchHookRunsOnceForAnotherAccountAndItsFailureSignsOut) {
  for (bool hook_succeeds : {true, false}) {
    SCOPED_TRACE(hook_succeeds ? "hook clears" : "hook fails");
    tv::test::AuthHarness h;
    h.kv->update([](tv::kv::KvData& d) { d.owner_user_id = "previous-user"; });
    std::atomic<int> calls{0};
    EXPECT_TRUE(h.manager->set_account_switch_hook([&]() -> tv::runtime::Task<bool> {
      ++calls;
      co_return hook_succeeds;
    }));
    EXPECT_FALSE(h.manager->set_account_switch_hook([]() -> tv::runtime::Task<bool> { co_return true; }))
        << "the first hook stays";
    auto signed_in = h.run(h.manager->complete_sign_in(session_tokens(h)));
    EXPECT_EQ(signed_in.has_value(), hook_succeeds);
    EXPECT_EQ(calls.load(), 1);
    auto record = h.kv->data();
    if (hook_succeeds) {
      EXPECT_EQ(state_of(h.manager->auth_snapshot()), State::Online);
      EXPECT_EQ(record.owner_user_id, std::optional<std::string>("user-1"));
    } else {
      EXPECT_EQ(state_of(h.manager->auth_snapshot()), State::Out);
      EXPECT_EQ(record.owner_user_id, std::optional<std::string>("previous-user"));
      EXPECT_FALSE(h.tokens->token().has_value());
    }
  }
}

// Only the user's own sign-in may switch accounts: the service naming
// another user for the tokens at hand (a refresh, a later fetch) clears
// nothing, since the owner's rows not yet uploaded would go with it.
TEST(AuthManagerAccount, AnotherAccountWithoutASignInSignsOutAndClearsNothing) {
  for (bool by_refresh : {true, false}) {
    SCOPED_TRACE(by_refresh ? "a refresh" : "an account fetch");
    tv::test::AuthHarness h;
    std::atomic<int> calls{0};
    h.manager->set_account_switch_hook([&]() -> tv::runtime::Task<bool> {
      ++calls;
      co_return true;
    });
    ASSERT_NO_FATAL_FAILURE(sign_in_online(h));
    h.kv->update([](tv::kv::KvData& d) { d.owner_user_id = "previous-user"; });
    if (by_refresh) {
      h.run(h.manager->refresh_tokens());
    } else {
      EXPECT_EQ(h.run(h.manager->fetch_account()).error(), AuthError::NotSignedIn);
    }
    EXPECT_EQ(calls.load(), 0);
    auto snapshot = h.manager->auth_snapshot();
    ASSERT_EQ(state_of(snapshot), State::Out);
    EXPECT_FALSE(std::get<SignedOut>(snapshot).retrying) << "signed out for good";
    EXPECT_FALSE(h.tokens->token().has_value());
    EXPECT_EQ(h.run(h.manager->any_cached_token()), std::nullopt);
    auto record = h.kv->data();
    EXPECT_EQ(record.owner_user_id, std::optional<std::string>("previous-user"));
    EXPECT_FALSE(record.account.has_value());

    // The user's own sign-in as the other account then switches.
    ASSERT_TRUE(h.run(h.manager->complete_sign_in(session_tokens(h))).has_value());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(h.kv->data().owner_user_id, std::optional<std::string>("user-1"));
  }
}

// A sign-in's account fetch refused once goes on with one refresh, still as
// the sign-in: the switch it brings clears as a sign-in's does.
TEST(AuthManagerAccount, ASignInWhoseFetchIsRefusedOnceStillSwitches) {
  tv::test::AuthHarness h;
  h.kv->update([](tv::kv::KvData& d) { d.owner_user_id = "previous-user"; });
  std::atomic<int> calls{0};
  h.manager->set_account_switch_hook([&]() -> tv::runtime::Task<bool> {
    ++calls;
    co_return true;
  });
  h.service.script({{"path", "/v1/users/me"}, {"status", 401}, {"once", true}});
  ASSERT_TRUE(h.run(h.manager->complete_sign_in(session_tokens(h))).has_value());
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(state_of(h.manager->auth_snapshot()), State::Online);
  EXPECT_EQ(h.service.requests("POST", "/v1/auth/refresh").size(), 1u);
}

TEST(AuthManagerAccount, TheSameAccountSigningInAgainRunsNoHook) {
  tv::test::AuthHarness h;
  h.kv->update([](tv::kv::KvData& d) { d.account = stored_account("user-1"); });
  std::atomic<int> calls{0};
  h.manager->set_account_switch_hook([&]() -> tv::runtime::Task<bool> {
    ++calls;
    co_return true;
  });
  h.stored_session();
  h.run(h.manager->refresh_tokens());
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(state_of(h.manager->auth_snapshot()), State::Online);
}

TEST(AuthManagerTokens, ConcurrentCallersRefreshOneAfterTheOther) {
  using namespace boost::asio::experimental::awaitable_operators;
  tv::test::AuthHarness h;
  std::string first = h.stored_session();
  // A lifetime of 60 s or less is never valid long enough: every call refreshes.
  h.service.control("PUT", "/account/tokens", {{"accessTokenExpiresIn", 30}});
  auto manager = h.manager;
  auto [a, b] = h.run(
      [](std::shared_ptr<tv::auth::AuthManager> m)
          -> tv::runtime::Task<
              std::tuple<std::expected<std::string, AuthError>, std::expected<std::string, AuthError>>> {
        auto first_call = m->access_token();
        auto second_call = m->access_token();
        auto both = std::move(first_call) && std::move(second_call);
        co_return co_await std::move(both);
      }(manager));
  EXPECT_TRUE(a.has_value());
  EXPECT_TRUE(b.has_value());
  auto refreshes = h.service.requests("POST", "/v1/auth/refresh");
  ASSERT_EQ(refreshes.size(), 2u) << "two full refreshes";
  EXPECT_EQ(refreshes[0].json()["refreshToken"], first);
  EXPECT_NE(refreshes[1].json()["refreshToken"], first) << "the second used the token the first stored";
  EXPECT_EQ(state_of(h.manager->auth_snapshot()), State::Online);
}

// The service retires the old refresh token as it answers: a program that
// ends while the reply is on its way must still store the new one.
TEST(AuthManagerTokens, TheEndWaitsForARotationUnderWayAndStartsNoOther) {
  tv::test::AuthHarness h;
  h.stored_session();
  h.service.control("PUT", "/account/tokens", {{"refreshDelayMs", 300}});
  tv::runtime::spawn(h.runtime.executor(), h.manager->refresh_tokens(), "refresh");
  for (int i = 0; i < 500 && h.service.requests("POST", "/v1/auth/refresh").empty(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(h.service.requests("POST", "/v1/auth/refresh").size(), 1u);
  EXPECT_TRUE(h.manager->finish_rotations(10s));
  auto live = h.service.control("GET", "/account/state").at("refreshTokens");
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(h.tokens->token(), std::optional(live[0].get<std::string>())) << "the rotated token is stored";

  h.run(h.manager->refresh_tokens());
  EXPECT_EQ(h.service.requests("POST", "/v1/auth/refresh").size(), 1u) << "no refresh starts once the end began";
  EXPECT_EQ(h.tokens->token(), std::optional(live[0].get<std::string>()));
}

TEST(TokenRotations, TheWaitIsBoundedAndEndsWithTheLastRotation) {
  tv::auth::TokenRotations rotations;
  auto first = rotations.start();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(rotations.close_and_wait(1ms)) << "still under way at the limit";
  EXPECT_FALSE(rotations.start().has_value()) << "closed";
  std::thread finisher([&] { first.reset(); });
  EXPECT_TRUE(rotations.close_and_wait(10s));
  finisher.join();
}

TEST(AuthManagerTokens, AValidTokenIsReusedAndAHugeLifetimeSaturates) {
  tv::test::AuthHarness h;
  h.run(h.manager->save_tokens({"at_saved", 18446744073709551615ull, std::nullopt}));
  auto token = h.run(h.manager->access_token());
  EXPECT_EQ(token, (std::expected<std::string, AuthError>("at_saved")));
  h.clock->advance(std::chrono::hours(24 * 365));
  EXPECT_EQ(h.manager->cached_token(), std::optional<std::string>("at_saved"));
  EXPECT_TRUE(h.service.requests().empty());
  EXPECT_EQ(tv::auth::expiry_after(tv::runtime::Instant(std::chrono::seconds(5)), 18446744073709551615ull),
            tv::runtime::Instant::max());
}

TEST(AuthManagerTokens, ASavedRefreshTokenThatCannotBeStoredCachesNothing) {
  tv::test::AuthHarness h;
  h.tokens->fail_with("keychain unavailable");
  auto saved = h.run(h.manager->save_tokens({"at", 3600, "rt_new"}));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), AuthError::Unreachable);
  EXPECT_EQ(h.run(h.manager->any_cached_token()), std::nullopt);
}

TEST(AuthManagerTokens, CachedTokenNeverWaitsAndRefreshesOnlyOnline) {
  tv::test::AuthHarness h;
  h.stored_session();
  h.run(h.manager->refresh_tokens());  // online, token for 3600 s
  EXPECT_TRUE(h.manager->cached_token().has_value());
  h.service.clear_requests();

  auto follower = h.manager->subscribe();
  h.clock->advance(3600s - 8s);  // expires in 8 s
  EXPECT_EQ(h.manager->cached_token(), std::nullopt);
  // The background refresh ends by publishing the fetched account; only then
  // can the offline state below not be overwritten by it.
  EXPECT_TRUE(h.run(follower.changed()));
  EXPECT_EQ(h.service.requests("POST", "/v1/auth/refresh").size(), 1u) << "one background refresh";
  EXPECT_EQ(h.service.requests("GET", "/v1/users/me").size(), 1u);

  h.manager->publish(SignedIn{stored_account(), true});
  h.clock->advance(3600s);
  h.service.clear_requests();
  EXPECT_EQ(h.manager->cached_token(), std::nullopt);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(h.service.requests().empty()) << "offline: nothing started";
}

TEST(PendingLogin, TakenOnlyWithTheRightStateWithinItsLifetime) {
  tv::test::AuthHarness h;
  EXPECT_EQ(h.manager->take_login("s", 600s).error(), AuthError::NoLogin);
  h.manager->begin_login("first", "v1");
  h.manager->begin_login("second", "v2");
  EXPECT_EQ(h.manager->take_login("first", 600s).error(), AuthError::StateMismatch);
  EXPECT_EQ(h.manager->take_login("secone", 600s).error(), AuthError::StateMismatch);
  auto taken = h.manager->take_login("second", 600s);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->verifier, "v2");
  EXPECT_EQ(h.manager->take_login("second", 600s).error(), AuthError::NoLogin) << "consumed";

  h.manager->begin_login("s", "v");
  h.clock->advance(600s);
  EXPECT_EQ(h.manager->take_login("s", 600s).error(), AuthError::NoLogin) << "expired";
  EXPECT_FALSE(h.manager->pending_login().has_value()) << "and cleared";
}

TEST(AuthErrorText, FixedTexts) {
  EXPECT_EQ(tv::auth::error_text(AuthError::NotCallback), "not a login callback");
  EXPECT_EQ(tv::auth::error_text(AuthError::NoLogin), "no login in progress, or it expired");
  EXPECT_EQ(tv::auth::error_text(AuthError::StateMismatch), "state mismatch");
  EXPECT_EQ(tv::auth::error_text(AuthError::CodeRejected), "the sign-in code was rejected");
  EXPECT_EQ(tv::auth::error_text(AuthError::Unreachable), "the API could not be reached");
  EXPECT_EQ(tv::auth::error_text(AuthError::NotSignedIn), "not signed in");
}

}  // namespace
