// The sign-in across a stop of the program. The service retires the old
// refresh token as it answers a refresh, so a program that ended before the
// new one reached the keychain was signed out at its next start.
#include "auth/secret/secret_token_store.hpp"
#include "config/build_settings.hpp"
#include "e2e/program.hpp"
#include "support/dev_service.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

namespace tv::e2e {
namespace {

using namespace std::chrono_literals;

// The program starts WebKit's processes: slow on a loaded machine.
constexpr auto start_limit = 40s;

bool account_stored(const ProgramHome& home) {
  std::ifstream file(home.data_dir() / "kv.json");
  auto kv = nlohmann::json::parse(file, nullptr, false);
  return kv.is_object() && kv.value("account", nlohmann::json()).is_object();
}

class SignInAcrossStops : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.reset();
    auto session = service_.control("POST", "/account/session", nlohmann::json::object());
    ASSERT_TRUE(keychain_.set(session.at("refreshToken").get<std::string>()).has_value());
  }
  void TearDown() override {
    if (program_ && !program_->process().try_wait()) {
      program_->process().signal(SIGTERM);
      program_->process().wait_for(20s);
    }
    keychain_.remove();
    service_.reset();
  }

  std::vector<std::string> live_refresh_tokens() const {
    return service_.control("GET", "/account/state").at("refreshTokens").get<std::vector<std::string>>();
  }

  test::DevService service_ = test::DevService::default_tenant(std::string(config::api_base));
  auth::SecretTokenStore keychain_{std::string(config::identifier)};
  ProgramHome home_;
  std::unique_ptr<Program> program_;
};

// A stop (a logout's or a shutdown's SIGTERM) right after the start, while
// the first refresh's reply is on its way: the program stores the new token
// before it ends, and the next start is signed in.
TEST_F(SignInAcrossStops, AStopDuringTheStartUpRefreshKeepsTheSignIn) {
  // The service retires the old token at once and answers 2 s later.
  service_.control("PUT", "/account/tokens", {{"refreshDelayMs", 2000}});
  program_ = std::make_unique<Program>(home_, "error,taviren_voice_lib=debug");
  ASSERT_TRUE(wait_until([&] { return !service_.requests("POST", "/v1/auth/refresh").empty(); }, start_limit));
  program_->process().signal(SIGTERM);
  auto status = program_->process().wait_for(20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program_->log();

  auto live = live_refresh_tokens();
  ASSERT_EQ(live.size(), 1u);
  auto stored = keychain_.get();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, std::optional(live[0])) << "the keychain holds the token the service issued";

  service_.control("PUT", "/account/tokens", {{"refreshDelayMs", 0}});
  program_ = std::make_unique<Program>(home_, "error,taviren_voice_lib=debug");
  EXPECT_TRUE(wait_until([&] { return account_stored(home_); }, start_limit)) << program_->log();
}

}  // namespace
}  // namespace tv::e2e
