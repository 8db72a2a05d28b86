// The pages' account and web-page commands against the dev service.
#include "auth/pkce.hpp"
#include "commands/auth/auth_commands.hpp"
#include "commands/web/web_commands.hpp"
#include "support/auth_harness.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct Opened {
  std::vector<std::string> urls;
  std::optional<std::string> failure;
  tv::commands::web::OpenUrl opener() {
    return [this](std::string_view url) -> std::expected<void, std::string> {
      urls.emplace_back(url);
      if (failure) return std::unexpected(*failure);
      return {};
    };
  }
};

TEST(AuthLogout, SignedInEndsTheSessionAtTheServiceAndLocally) {
  tv::test::AuthHarness h;
  h.stored_session();
  h.run(h.manager->refresh_tokens());
  std::string refresh = h.tokens->token().value();
  auto access = h.run(h.manager->any_cached_token()).value();
  h.clock->advance(2h);  // the cached token has expired: it is sent all the same

  h.run(tv::commands::auth::auth_logout(*h.api, *h.manager));
  auto sent = h.service.requests("POST", "/v1/auth/logout");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + access);
  EXPECT_EQ(sent[0].json(), nlohmann::json({{"refreshToken", refresh}}));
  EXPECT_TRUE(std::holds_alternative<tv::auth::SignedOut>(h.manager->auth_snapshot()));
  EXPECT_FALSE(h.tokens->token().has_value());
  EXPECT_FALSE(h.kv->data().account.has_value());
  EXPECT_EQ(h.kv->data().owner_user_id, std::optional<std::string>("user-1"));
  EXPECT_EQ(h.run(h.manager->any_cached_token()), std::nullopt);
}

TEST(AuthLogout, SignedOutSendsNothingAndStillAnnounces) {
  tv::test::AuthHarness h;
  h.tokens->set("rt_orphan");
  auto follower = h.manager->subscribe();
  h.run(tv::commands::auth::auth_logout(*h.api, *h.manager));
  EXPECT_TRUE(h.service.requests().empty());
  EXPECT_TRUE(h.run(follower.changed())) << "SignedOut was published";
  EXPECT_FALSE(h.tokens->token().has_value());
  EXPECT_TRUE(std::filesystem::exists(h.dir / "kv.json")) << "kv.json rewritten";
}

TEST(AuthLogout, AnUnreachableServiceStillSignsOut) {
  tv::test::AuthHarness h("http://127.0.0.1:9");
  h.run(h.manager->save_tokens({"at", 3600, "rt"}));
  h.run(tv::commands::auth::auth_logout(*h.api, *h.manager));
  EXPECT_TRUE(std::holds_alternative<tv::auth::SignedOut>(h.manager->auth_snapshot()));
  EXPECT_FALSE(h.tokens->token().has_value());
}

TEST(AuthLogin, OpensTheSignInPageAfterStoringTheLogin) {
  tv::test::AuthHarness h;
  Opened opened;
  opened.failure = "no browser";
  auto started = tv::commands::auth::start_login(*h.api, *h.manager, opened.opener());
  EXPECT_EQ(started, (std::expected<void, std::string>(std::unexpected("no browser"))));
  ASSERT_EQ(opened.urls.size(), 1u);
  auto pending = h.manager->pending_login();
  ASSERT_TRUE(pending.has_value()) << "stays pending when the browser cannot open";
  EXPECT_EQ(opened.urls[0], h.service.base_url() + "/auth/desktop?state=" + pending->state + "&code_challenge=" +
                                tv::auth::code_challenge(pending->verifier) + "&code_challenge_method=S256");
  EXPECT_EQ(tv::commands::auth::auth_status(*h.manager), nlohmann::ordered_json({{"state", "signedOut"}}));
}

TEST(OpenPage, PathsFromRemoteLinksThenTheBuiltInTable) {
  auto no_links = [](std::string_view) { return std::optional<std::string>(); };
  auto links = [](std::string_view key) {
    return key == "help"    ? std::optional<std::string>("/help-center")
           : key == "promo" ? std::optional<std::string>("/promo")
                            : std::nullopt;
  };
  EXPECT_EQ(tv::commands::web::page_path("help", no_links), std::optional<std::string>("/faq"));
  EXPECT_EQ(tv::commands::web::page_path("account", no_links), std::optional<std::string>("/account"));
  EXPECT_EQ(tv::commands::web::page_path("Help", no_links), std::nullopt);
  EXPECT_EQ(tv::commands::web::page_path("help", links), std::optional<std::string>("/help-center"));
  EXPECT_EQ(tv::commands::web::page_path("promo", links), std::optional<std::string>("/promo"));
  EXPECT_EQ(tv::commands::web::page_path("promo", no_links), std::nullopt);
}

struct OpenWebTest : ::testing::Test {
  tv::test::AuthHarness h;
  Opened opened;

  std::expected<void, std::string> open(std::string path) {
    return h.run(tv::commands::web::open_web_page(*h.api, *h.manager, std::move(path), opened.opener()));
  }
  void sign_in() {
    h.stored_session();
    h.run(h.manager->refresh_tokens());
    h.service.clear_requests();
  }
};

TEST_F(OpenWebTest, SignedOutOpensThePlainAddress) {
  ASSERT_TRUE(open("/history?tab=1#x").has_value());
  EXPECT_EQ(opened.urls, std::vector<std::string>{h.service.base_url() + "/history?tab=1#x"});
  EXPECT_TRUE(h.service.requests().empty());
}

TEST_F(OpenWebTest, AccountPagesOpenThroughTheHandoff) {
  sign_in();
  ASSERT_TRUE(open("/history?tab=1#x").has_value());
  auto sent = h.service.requests("POST", "/v1/auth/web-handoff");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), nlohmann::json({{"next", "/history"}}));
  EXPECT_TRUE(sent[0].header("authorization").starts_with("Bearer "));
  ASSERT_EQ(opened.urls.size(), 1u);
  EXPECT_TRUE(opened.urls[0].starts_with(h.service.base_url() + "/auth/handoff?token=")) << opened.urls[0];
}

TEST_F(OpenWebTest, OtherRoutesAndOfflineOpenThePlainAddress) {
  sign_in();
  for (std::string path : {"/History", "/history/", "/historyx", "/faq"}) {
    ASSERT_TRUE(open(path).has_value());
  }
  h.manager->publish(tv::auth::SignedIn{h.kv->data().account.value(), true});
  ASSERT_TRUE(open("/account").has_value());
  EXPECT_TRUE(h.service.requests().empty());
  const auto base = h.service.base_url();
  EXPECT_EQ(opened.urls, (std::vector<std::string>{base + "/History", base + "/history/", base + "/historyx",
                                                   base + "/faq", base + "/account"}));
}

TEST_F(OpenWebTest, AFailedOrForeignHandoffOpensThePlainAddress) {
  sign_in();
  const auto base = h.service.base_url();
  const nlohmann::json replies[] = {
      {{"status", 503}},
      {{"status", 204}},
      {{"status", 403}, {"json", {{"error", {{"code", "FORBIDDEN"}}}}}},
      {{"status", 200}, {"json", {{"link", base + "/auth/handoff?t=1"}}}},
      {{"status", 200}, {"json", {{"url", "https://evil.example/auth/handoff?t=1"}}}},
      {{"status", 200}, {"json", {{"url", base + "/auth/handoffx?t=1"}}}},
      {{"status", 200}, {"json", {{"url", base + ".evil.example/auth/handoff?t=1"}}}},
  };
  for (const auto& reply : replies) {
    auto script = reply;
    script["path"] = "/v1/auth/web-handoff";
    h.service.script(script);
    opened.urls.clear();
    ASSERT_TRUE(open("/settings?x=1").has_value());
    EXPECT_EQ(opened.urls, std::vector<std::string>{base + "/settings?x=1"}) << reply.dump();
  }
}

TEST_F(OpenWebTest, RefusalsAndOpenerErrors) {
  EXPECT_EQ(open("//evil.example"), (std::expected<void, std::string>(std::unexpected("invalid path"))));
  EXPECT_TRUE(opened.urls.empty());
  opened.failure = "xdg-open failed";
  EXPECT_EQ(open("/faq"), (std::expected<void, std::string>(std::unexpected("xdg-open failed"))));
}

}  // namespace
