// "ai_operations" against the development service over loopback: the list is
// passed on as the service sent it, signed out too, and every failure is the
// API error's text.
#include "commands/ai/ai_commands.hpp"

#include "support/auth_harness.hpp"

#include <gtest/gtest.h>

namespace tv::commands::ai {
namespace {

using nlohmann::json;

constexpr std::string_view operations_path = "/v1/ai/operations";

class OperationsServiceTest : public ::testing::Test {
 protected:
  std::expected<nlohmann::ordered_json, api::ApiError> operations() { return h_.run(ai_operations(*h_.api)); }

  test::AuthHarness h_;
};

TEST_F(OperationsServiceTest, SignedOutTheServicesListIsPassedOnAndNothingIsKept) {
  auto reply = operations();
  ASSERT_TRUE(reply) << error_text(reply.error());
  // In the service's order, with members the native side never reads.
  const auto& first = reply->at("operations").at(0);
  EXPECT_EQ(first.at("id"), "summarize");
  EXPECT_EQ(first.at("order"), 30);
  EXPECT_EQ(reply->at("tones").size(), 2u);

  ASSERT_TRUE(operations());
  auto requests = h_.service.requests("GET", std::string(operations_path));
  ASSERT_EQ(requests.size(), 2u) << "every call asks the service";
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_EQ(requests[0].header("x-installation-id"), "install-1");
}

TEST_F(OperationsServiceTest, FailuresAreTheApiErrorsText) {
  struct Case {
    json reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"status", 204}}, "the API could not be reached"},
      {{{"status", 503}, {"json", {{"error", {{"code", "MAINTENANCE"}}}}}}, "the API could not be reached"},
      {{{"status", 200}, {"body", "not json"}}, "the API could not be reached"},
      {{{"status", 429}, {"json", {{"error", {{"code", "RATE_LIMITED"}}}}}}, "API error 429: RATE_LIMITED"},
      {{{"status", 404}, {"body", ""}}, "API error 404: INTERNAL_ERROR"},
  };
  for (const auto& c : cases) {
    json reply = c.reply;
    reply["method"] = "GET";
    reply["path"] = operations_path;
    h_.service.script(reply);
    auto result = operations();
    ASSERT_FALSE(result) << c.reply.dump();
    EXPECT_EQ(error_text(result.error()), c.error) << c.reply.dump();
  }
}

}  // namespace
}  // namespace tv::commands::ai
