// Browser sign-in: the callback's checks, the code exchange, and a full PKCE
// sign-in through the dev service's sign-in page.
#include "commands/auth/auth_commands.hpp"
#include "db/open.hpp"
#include "app/account/account_switch.hpp"
#include "app/account/callback.hpp"
#include "app/account/sign_in.hpp"
#include "auth/pkce.hpp"
#include "support/auth_harness.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"

#include <SQLiteCpp/Statement.h>
#include <boost/url/parse.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tv::app::account::query_param;
using tv::auth::AuthError;

TEST(QueryParam, FirstPairFormDecoded) {
  struct Case {
    std::string url;
    std::string name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"tavirenvoice://auth/callback", "code", std::nullopt},
      {"tavirenvoice://auth/callback?code=abc&state=s", "code", "abc"},
      {"tavirenvoice://auth/callback?code=1&code=2", "code", "1"},
      {"tavirenvoice://auth/callback?code=", "code", ""},
      {"tavirenvoice://auth/callback?code", "code", ""},
      {"tavirenvoice://auth/callback?&&state=a+b%2Fc&", "state", "a b/c"},
      {"tavirenvoice://auth/callback?st%61te=x", "state", "x"},
      {"tavirenvoice://auth/callback?state=%FF", "state", "\xEF\xBF\xBD"},
      {"tavirenvoice://auth/callback?a=1#state=x", "state", std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = boost::urls::parse_uri(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(query_param(*url, c.name), c.value) << c.url;
  }
}

TEST(DeviceName, FromTheEnvironment) {
  unsetenv("COMPUTERNAME");
  unsetenv("HOSTNAME");
  EXPECT_EQ(tv::app::account::device_name(), std::nullopt);
  setenv("HOSTNAME", std::string(150, 'h').c_str(), 1);
  EXPECT_EQ(tv::app::account::device_name(), std::string(100, 'h'));
  std::string mongolian;
  for (int i = 0; i < 120; ++i) mongolian += "ө";
  setenv("HOSTNAME", mongolian.c_str(), 1);
  EXPECT_EQ(tv::app::account::device_name()->size(), 200u) << "100 characters, not bytes";
  setenv("COMPUTERNAME", "", 1);
  EXPECT_EQ(tv::app::account::device_name(), std::nullopt) << "an empty COMPUTERNAME does not fall back";
  setenv("COMPUTERNAME", "laptop", 1);
  EXPECT_EQ(tv::app::account::device_name(), std::optional<std::string>("laptop"));
  unsetenv("COMPUTERNAME");
  unsetenv("HOSTNAME");
}

struct SignInTest : ::testing::Test {
  tv::test::AuthHarness h;
  std::shared_ptr<tv::events::RecordingEmitter> emitter = std::make_shared<tv::events::RecordingEmitter>();
  std::atomic<int> shown{0};
  tv::app::account::SignInParts parts{
      .emitter = emitter, .show_main_window = [this] { ++shown; }, .api = h.api, .executor = h.runtime.executor()};

  std::expected<void, AuthError> complete(std::string url) {
    return h.run(tv::app::account::complete_desktop_sign_in(h.manager, std::move(url), parts));
  }
  // Starts a login and follows the service's sign-in page as the browser
  // would: returns the deep link it sends the browser to.
  std::string browser_callback() {
    std::string page_url;
    auto started = tv::commands::auth::start_login(*h.api, *h.manager, [&](std::string_view url) {
      page_url = url;
      return std::expected<void, std::string>();
    });
    EXPECT_TRUE(started.has_value());
    tv::net::HttpClient browser;
    auto page = tv::runtime::block_on(h.runtime, browser.send({.url = page_url}));
    EXPECT_TRUE(page.has_value());
    std::smatch found;
    std::regex link(R"re(id="continue" href="([^"]+)")re");
    EXPECT_TRUE(std::regex_search(page->body, found, link)) << page->body;
    return std::regex_replace(found[1].str(), std::regex("&#38;"), "&");
  }
  std::vector<std::string> auth_errors() const {
    std::vector<std::string> out;
    for (const auto& sent : emitter->sent()) {
      if (sent.event == "auth://error") out.push_back(sent.payload.get<std::string>());
    }
    return out;
  }
};

TEST_F(SignInTest, CallbacksThatCannotCompleteASignIn) {
  EXPECT_EQ(complete("tavirenvoice://auth/callback").error(), AuthError::NotCallback);
  EXPECT_EQ(complete("tavirenvoice://auth/callback?code=c&state=s").error(), AuthError::NoLogin);

  std::string callback = browser_callback();
  std::string state = query_param(*boost::urls::parse_uri(callback), "state").value();
  EXPECT_EQ(complete("tavirenvoice://auth/callback").error(), AuthError::NotCallback);
  EXPECT_EQ(complete("tavirenvoice://auth/callback?code=&state=" + state).error(), AuthError::NotCallback);
  EXPECT_EQ(complete("tavirenvoice://auth/elsewhere?code=c&state=" + state).error(), AuthError::NotCallback);
  EXPECT_EQ(complete("TAVIRENVOICE://auth/callback?code=c&state=" + state).error(), AuthError::NotCallback)
      << "the text itself must carry the prefix";
  EXPECT_EQ(complete("tavirenvoice://auth/callback?code=c&state=" + state + "x").error(), AuthError::StateMismatch);
  EXPECT_TRUE(h.manager->pending_login().has_value()) << "still pending after all of these";
  EXPECT_EQ(shown.load(), 0);

  // The right state after a wrong one still signs in.
  ASSERT_TRUE(complete(callback).has_value());
  EXPECT_EQ(shown.load(), 1);
  EXPECT_TRUE(tv::auth::is_signed_in_online(h.manager->auth_snapshot()));
  EXPECT_EQ(complete(callback).error(), AuthError::NoLogin) << "the login was consumed";

  auto errors = auth_errors();
  ASSERT_EQ(errors.size(), 8u);
  EXPECT_EQ(errors[0], "not a login callback");
  EXPECT_EQ(errors[1], "no login in progress, or it expired");
  EXPECT_EQ(errors[6], "state mismatch");
}

TEST_F(SignInTest, AnExpiredLoginIsClearedWhateverTheState) {
  std::string callback = browser_callback();
  h.clock->advance(600s);
  EXPECT_EQ(complete(callback).error(), AuthError::NoLogin);
  EXPECT_FALSE(h.manager->pending_login().has_value());
  EXPECT_EQ(complete(callback).error(), AuthError::NoLogin);
  EXPECT_TRUE(h.service.requests("POST", "/v1/auth/desktop/token").empty());
}

TEST_F(SignInTest, ExchangeFailures) {
  struct Case {
    nlohmann::json reply;
    AuthError error;
  };
  const Case cases[] = {
      {{{"status", 503}}, AuthError::Unreachable},
      {{{"status", 204}}, AuthError::Unreachable},
      {{{"status", 200}, {"json", {{"accessToken", "a"}}}}, AuthError::Unreachable},
      {{{"status", 400}, {"json", {{"error", {{"code", "INVALID_CODE"}}}}}}, AuthError::CodeRejected},
      {{{"status", 401}}, AuthError::CodeRejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    auto script = c.reply;
    script["path"] = "/v1/auth/desktop/token";
    h.service.script(script);
    std::string callback = browser_callback();
    EXPECT_EQ(complete(callback).error(), c.error);
    EXPECT_FALSE(h.manager->pending_login().has_value()) << "consumed before the exchange";
    EXPECT_TRUE(std::holds_alternative<tv::auth::SignedOut>(h.manager->auth_snapshot()));
  }
  EXPECT_EQ(shown.load(), 0);
}

TEST_F(SignInTest, FullSignInThroughTheBrowserPage) {
  unsetenv("COMPUTERNAME");
  setenv("HOSTNAME", "workstation", 1);
  tv::app::account::spawn_account_events(h.runtime.executor(), h.manager->subscribe(), emitter);
  std::string callback = browser_callback();
  ASSERT_TRUE(callback.starts_with("tavirenvoice://auth/callback?code="));

  // The desktop hands over the link with the scheme as the browser wrote it.
  std::string upper = "TavirenVoice" + callback.substr(std::string("tavirenvoice").size());
  std::vector<std::string> delivery{upper};
  tv::app::account::handle_deep_link(delivery, h.manager, parts);
  for (int i = 0; i < 300 && shown.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(shown.load(), 1);
  EXPECT_TRUE(tv::auth::is_signed_in_online(h.manager->auth_snapshot()));
  EXPECT_TRUE(h.tokens->token().has_value());

  auto exchange = h.service.requests("POST", "/v1/auth/desktop/token");
  ASSERT_EQ(exchange.size(), 1u);
  auto body = exchange[0].json();
  // The service orders members its own way; the client's order is checked on the text.
  EXPECT_EQ(exchange[0].body.find("\"code\""), 1u);
  EXPECT_LT(exchange[0].body.find("\"codeVerifier\""), exchange[0].body.find("\"installationId\""));
  EXPECT_LT(exchange[0].body.find("\"osVersion\""), exchange[0].body.find("\"deviceName\""));
  EXPECT_EQ(body["platform"], "linux");
  EXPECT_EQ(body["osVersion"], "linux");
  EXPECT_EQ(body["appVersion"], "0.3.1");
  EXPECT_EQ(body["deviceName"], "workstation");
  EXPECT_EQ(body["installationId"], h.api->installation_id());
  EXPECT_EQ(body["codeVerifier"].get<std::string>().size(), 43u);
  EXPECT_EQ(exchange[0].header("x-installation-id"), "install-1");

  for (int i = 0; i < 300; ++i) {
    bool seen = false;
    for (const auto& sent : emitter->sent()) seen = seen || sent.event == "account://changed";
    if (seen) break;
    std::this_thread::sleep_for(10ms);
  }
  bool announced = false;
  for (const auto& sent : emitter->sent()) {
    if (sent.event == "account://changed" && sent.payload["state"] == "signedIn") announced = true;
  }
  EXPECT_TRUE(announced);
  EXPECT_TRUE(auth_errors().empty());
  unsetenv("HOSTNAME");
}

TEST_F(SignInTest, DeliveriesWithSomethingElseAreIgnored) {
  std::string callback = browser_callback();
  std::vector<std::string> with_garbage{callback, "not a url"};
  tv::app::account::handle_deep_link(with_garbage, h.manager, parts);
  std::vector<std::string> other{"tavirenvoice://settings/open"};
  tv::app::account::handle_deep_link(other, h.manager, parts);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(h.manager->pending_login().has_value());
  EXPECT_TRUE(auth_errors().empty());
}

// A callback whose address is no URL (a broken percent escape) was dropped
// without a word while the page waited: it is refused as any unreadable
// callback is, and the line keeps its code and state out of the log.
TEST_F(SignInTest, ACallbackThatIsNoUrlIsRefusedAloud) {
  std::string callback = browser_callback();
  std::string state = query_param(*boost::urls::parse_uri(callback), "state").value();
  for (std::string scheme : {"tavirenvoice", "TavirenVoice"}) {
    SCOPED_TRACE(scheme);
    const std::string broken = scheme + "://auth/callback?code=%zz&state=" + state;
    ASSERT_FALSE(boost::urls::parse_uri(broken)) << "the case needs a text that does not parse";
    tv::testing::LogCapture log;
    std::vector<std::string> delivery{broken};
    tv::app::account::handle_deep_link(delivery, h.manager, parts);
    EXPECT_THAT(log.lines(),
                ::testing::ElementsAre("WARN taviren_voice_lib::startup::sign_in: desktop sign-in failed "
                                       "err=not a login callback"));
  }
  EXPECT_EQ(auth_errors(), (std::vector<std::string>{"not a login callback", "not a login callback"}));
  EXPECT_TRUE(h.manager->pending_login().has_value()) << "a later good callback can still complete it";

  // What is no callback stays silent.
  tv::testing::LogCapture log;
  std::vector<std::string> other{"tavirenvoice://settings/open?x=%zz"};
  tv::app::account::handle_deep_link(other, h.manager, parts);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(auth_errors().size(), 2u);
}

// Only the user's own sign-in switches accounts: a refresh that the service
// answers with another user keeps every row, those never uploaded too.
TEST_F(SignInTest, AnotherAccountEmptiesTheLocalHistoryOnlyThroughASignIn) {
  auto connection = tv::db::open_database(h.dir / "voice.db");
  ASSERT_TRUE(connection.has_value());
  tv::db::Db db(std::move(*connection), h.runtime.blocking());
  auto add_row = [&](std::string id) {
    auto insert = [id](SQLite::Database& c) -> std::expected<void, tv::db::DbError> {
      SQLite::Statement q(c,
                          "INSERT INTO history (id, created_at, updated_at, mode, original_text, stt_engine, "
                          "word_count) VALUES (?1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z', "
                          "'FREE', 'text', 'google-direct', 1)");
      q.bind(1, id);
      q.exec();
      c.exec("INSERT INTO sync_queue (entity, entity_id, op, next_attempt_at) VALUES ('transcription', '" + id +
             "', 'upsert', '2026-01-01T00:00:00.000Z')");
      return {};
    };
    ASSERT_TRUE(h.run(db.call(std::move(insert))).has_value());
  };
  auto rows = [&](std::string table) {
    auto count = [table](SQLite::Database& c) -> std::expected<int, tv::db::DbError> {
      return c.execAndGet("SELECT count(*) FROM " + table).getInt();
    };
    return h.run(db.call(std::move(count))).value();
  };
  auto history_changes = [&] {
    std::size_t n = 0;
    for (const auto& sent : emitter->sent()) n += sent.event == "history://changed";
    return n;
  };
  h.manager->set_account_switch_hook(tv::app::account::on_account_switch(db, emitter));

  h.kv->update([](tv::kv::KvData& d) { d.owner_user_id = "previous-user"; });
  add_row("theirs");
  h.stored_session();  // the service's user is user-1
  h.run(h.manager->refresh_tokens());
  EXPECT_TRUE(std::holds_alternative<tv::auth::SignedOut>(h.manager->auth_snapshot()));
  EXPECT_FALSE(h.tokens->token().has_value());
  EXPECT_EQ(rows("history"), 1);
  EXPECT_EQ(rows("sync_queue"), 1) << "the rows not yet uploaded stay";
  EXPECT_EQ(history_changes(), 0u);

  ASSERT_TRUE(complete(browser_callback()).has_value());
  EXPECT_TRUE(tv::auth::is_signed_in_online(h.manager->auth_snapshot()));
  EXPECT_EQ(rows("history"), 0);
  EXPECT_EQ(rows("sync_queue"), 0);
  EXPECT_EQ(history_changes(), 1u);

  // Signed out and in again as the same user: the local data stays.
  add_row("mine");
  h.run(tv::commands::auth::auth_logout(*h.api, *h.manager));
  ASSERT_TRUE(complete(browser_callback()).has_value());
  EXPECT_TRUE(tv::auth::is_signed_in_online(h.manager->auth_snapshot()));
  EXPECT_EQ(rows("history"), 1);
  EXPECT_EQ(history_changes(), 1u);
}

TEST(AccountEvents, NothingForTheStateAtStartThenTheStateOfEachChange) {
  tv::test::AuthHarness h;
  auto emitter = std::make_shared<tv::events::RecordingEmitter>();
  tv::app::account::spawn_account_events(h.runtime.executor(), h.manager->subscribe(), emitter);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(emitter->sent().empty()) << "the state at start is not announced";

  auto wait_for = [&](std::size_t count) {
    for (int i = 0; i < 300 && emitter->sent().size() < count; ++i) std::this_thread::sleep_for(10ms);
    return emitter->sent();
  };
  h.manager->publish(tv::auth::SignedOut{});
  auto sent = wait_for(1);
  ASSERT_EQ(sent.size(), 1u) << "an unchanged value is announced too";
  EXPECT_EQ(sent[0].event, "account://changed");
  EXPECT_EQ(sent[0].payload.dump(), R"({"state":"signedOut"})");

  const tv::api::Account account{"u-9", "a@b.mn", true, std::nullopt, {true}, std::nullopt, std::nullopt};
  h.manager->publish(tv::auth::SignedIn{account, true});
  sent = wait_for(2);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.back().payload["state"], "signedIn");
  EXPECT_EQ(sent.back().payload["account"]["id"], "u-9");
  EXPECT_EQ(sent.back().payload["offline"], true);
}

TEST(Pkce, SecretsHaveTheirLengthsAndAlphabet) {
  auto verifier = tv::auth::random_token(32).value();
  auto state = tv::auth::random_token(24).value();
  auto challenge = tv::auth::code_challenge(verifier);
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(challenge.size(), 43u);
  for (const auto& text : {verifier, state, challenge}) {
    EXPECT_EQ(text.find_first_of("=+/"), std::string::npos) << text;
  }
  // RFC 7636, appendix B.
  EXPECT_EQ(tv::auth::code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_NE(tv::auth::random_token(32), tv::auth::random_token(32));
}

}  // namespace
