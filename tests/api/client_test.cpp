// api_send and api_fetch_json against the dev service.
#include "api/client.hpp"
#include "runtime/runtime.hpp"
#include "support/dev_service.hpp"
#include "support/peak_memory.hpp"

#include <gtest/gtest.h>

namespace {

using tv::api::ApiError;

class ApiClientTest : public ::testing::Test {
 protected:
  tv::runtime::Runtime runtime{{.workers = 1, .blocking_threads = 1}};
  tv::test::DevService service;
  tv::api::ApiClient client{{service.base_url() + "//", service.base_url(), "0.3.1"},
                            "0190a4c2-0000-7000-8000-000000000001",
                            tv::api::make_api_http_client("0.3.1")};
};

TEST_F(ApiClientTest, RepliesTurnIntoValuesOrErrors) {
  struct Case {
    nlohmann::json script;
    std::optional<std::string> sent;  // api_send's value written compactly; none: no value
    std::optional<ApiError> send_error;
    std::optional<ApiError> fetch_error;
  };
  const auto unreachable = ApiError::unreachable();
  const Case cases[] = {
      {{{"status", 204}}, std::nullopt, std::nullopt, unreachable},
      {{{"status", 200}, {"body", " {\"a\":1} \n"}}, R"({"a":1})", std::nullopt, std::nullopt},
      {{{"status", 201}, {"json", {1, 2}}, {"headers", {{"content-type", "text/plain"}}}},
       "[1,2]",
       std::nullopt,
       std::nullopt},
      {{{"status", 200}}, std::nullopt, unreachable, unreachable},
      {{{"status", 200}, {"body", "{\"a\":1} x"}}, std::nullopt, unreachable, unreachable},
      {{{"status", 503}, {"json", {{"error", {{"code", "MAINTENANCE"}}}}}}, std::nullopt, unreachable, unreachable},
      {{{"status", 404}, {"json", {{"error", {{"code", "NOT_FOUND"}}}}}},
       std::nullopt,
       ApiError::with_status(404, "NOT_FOUND"),
       ApiError::with_status(404, "NOT_FOUND")},
      {{{"status", 400}, {"body", "<html>bad</html>"}},
       std::nullopt,
       ApiError::with_status(400, "INTERNAL_ERROR"),
       ApiError::with_status(400, "INTERNAL_ERROR")},
      {{{"status", 302}, {"headers", {{"location", "/v1/elsewhere"}}}},
       std::nullopt,
       ApiError::with_status(302, "INTERNAL_ERROR"),
       ApiError::with_status(302, "INTERNAL_ERROR")},
      {{{"close", "abort"}}, std::nullopt, unreachable, unreachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.dump());
    auto script = c.script;
    script["path"] = "/v1/thing";
    service.script(script);
    auto sent = tv::runtime::block_on(runtime, tv::api::api_send(client, {.url = client.url("/thing")}));
    if (c.send_error) {
      ASSERT_FALSE(sent.has_value());
      EXPECT_EQ(sent.error(), *c.send_error);
    } else {
      ASSERT_TRUE(sent.has_value()) << error_text(sent.error());
      ASSERT_EQ(sent->has_value(), c.sent.has_value());
      if (c.sent) {
        EXPECT_EQ((*sent)->value().dump(), *c.sent);
      }
    }
    auto fetched = tv::runtime::block_on(runtime, tv::api::api_fetch_json(client, {.url = client.url("/thing")}));
    if (c.fetch_error) {
      ASSERT_FALSE(fetched.has_value());
      EXPECT_EQ(fetched.error(), *c.fetch_error);
    } else {
      ASSERT_TRUE(fetched.has_value());
    }
  }
}

TEST_F(ApiClientTest, EveryRequestCarriesTheUserAgentAndInstallationId) {
  service.script({{"path", "/v1/users/me"}, {"json", nlohmann::json::object()}});
  EXPECT_EQ(client.url("/users/me"), service.base_url() + "/v1/users/me") << "trailing slashes removed";
  tv::runtime::block_on(runtime, tv::api::api_send(client, {.url = client.url("/users/me")}));
  auto seen = service.requests("GET", "/v1/users/me");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("user-agent"), "TavirenVoice/0.3.1");
  EXPECT_EQ(seen[0].header("x-installation-id"), "0190a4c2-0000-7000-8000-000000000001");
  EXPECT_FALSE(seen[0].has_header("authorization"));
}

// A reply far past the API client's 4 MiB cap is an unreachable service,
// marked too large so that a caller may ask for less: the transfer stops at
// the cap (its connection is dropped, not read to the end and reused), so the
// process never holds the reply.
TEST_F(ApiClientTest, AHugeReplyIsUnreachableAndNeverHeld) {
  service.script({{"path", "/v1/huge"}, {"bodySize", 300 << 20}});
  service.script({{"path", "/v1/thing"}, {"json", nlohmann::json::object()}});
  const long peak_before = tv::test::peak_resident_kib();
  auto huge = tv::runtime::block_on(runtime, tv::api::api_send(client, {.url = client.url("/huge")}));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), ApiError::reply_too_large());
  EXPECT_LT(tv::test::peak_resident_kib() - peak_before, 64 * 1024) << "KiB more at the peak";

  auto next = tv::runtime::block_on(runtime, tv::api::api_send(client, {.url = client.url("/thing")}));
  ASSERT_TRUE(next.has_value());
  auto seen = service.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].remote_port, seen[1].remote_port);
}

TEST_F(ApiClientTest, AnEmptyBaseReachesNothing) {
  tv::api::ApiClient nowhere({"", service.base_url(), "0.3.1"}, "id", tv::api::make_api_http_client("0.3.1"));
  auto sent = tv::runtime::block_on(runtime, tv::api::api_send(nowhere, {.url = nowhere.url("/users/me")}));
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), ApiError::unreachable());
}

TEST_F(ApiClientTest, AnInstallationIdThatIsNoHeaderValueIsNeverSent) {
  tv::api::ApiClient broken({service.base_url(), service.base_url(), "0.3.1"}, "id\r\nx: y",
                            tv::api::make_api_http_client("0.3.1"));
  auto sent = tv::runtime::block_on(runtime, tv::api::api_send(broken, {.url = broken.url("/users/me")}));
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), ApiError::unreachable());
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
