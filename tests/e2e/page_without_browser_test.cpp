// A service page the program cannot open in a session without a browser.
// xdg-open then prints the whole address it was given, and an account
// page's address carries a signed handoff's token, which signs a browser in
// at the service: the program's output (the journal, .xsession-errors) must
// never hold it. Here xdg-open is a stand-in on PATH that does just that.
#include "auth/secret/secret_token_store.hpp"
#include "config/build_settings.hpp"
#include "e2e/page_buttons.hpp"
#include "e2e/program.hpp"
#include "support/dev_service.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


class PageWithoutBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.reset();
    auto session = service_.control("POST", "/account/session", nlohmann::json::object());
    ASSERT_TRUE(keychain_.set(session.at("refreshToken").get<std::string>()).has_value());
    ASSERT_NO_THROW(change_settings(home_, [](settings::Settings& s) { s.onboarded = true; }));
    // Finds no browser: prints the address on both outputs, as the real one
    // does, and fails; the address also goes to a file for the test.
    fs::create_directory(bin_);
    {
      std::ofstream script(bin_ / "xdg-open");
      script << "#!/bin/sh\necho \"$1\" > '" << opened_.string() << "'\n"
             << "echo \"xdg-open: no method available for opening '$1'\"\n"
             << "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    }
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
  }
  void TearDown() override {
    if (program_ && !program_->process().try_wait()) {
      program_->process().signal(SIGTERM);
      program_->process().wait_for(20s);
    }
    if (HasFailure() && program_) std::cerr << "--- the program's log ---\n" << program_->log();
    keychain_.remove();
    service_.reset();
  }

  void start() {
    const char* path = std::getenv("PATH");
    program_ = std::make_unique<Program>(home_, "taviren_voice_lib=debug",
                                         Launch{.at_login = false,
                                                .env = {{"PATH", bin_.string() + ":" + (path ? path : "")}}});
  }

  bool press(std::string_view key, std::chrono::milliseconds limit) {
    auto pressed = press_when_shown(program_->pid(), key, limit,
                                    [this] { return program_->process().try_wait().has_value(); });
    if (!pressed) ADD_FAILURE() << pressed.error();
    return pressed.has_value();
  }

  bool account_stored() const {
    std::ifstream file(home_.data_dir() / "kv.json");
    auto kv = nlohmann::json::parse(file, nullptr, false);
    return kv.is_object() && kv.value("account", nlohmann::json()).is_object();
  }

  test::DevService service_ = test::DevService::default_tenant(std::string(config::api_base));
  auth::SecretTokenStore keychain_{std::string(config::identifier)};
  ProgramHome home_;
  const fs::path bin_ = home_.root() / "bin";
  const fs::path opened_ = home_.root() / "opened";
  std::unique_ptr<Program> program_;
};

// Signed in, the settings' "set up on the web" opens the settings page
// through a signed handoff; with no browser the page offers the address to
// copy, and the log names the page without its query.
TEST_F(PageWithoutBrowser, TheHandoffsTokenStaysOutOfTheProgramsOutput) {
  start();
  ASSERT_TRUE(wait_until([&] { return account_stored(); }, program_start_limit)) << "the program did not sign in";
  ASSERT_TRUE(press("tabs/settings", program_start_limit));
  ASSERT_TRUE(press("settings/onWeb", program_step_limit));
  // Logged once xdg-open has ended: whatever it wrote is written by then.
  ASSERT_TRUE(
      wait_until([&] { return program_->logged("could not open the page in a browser"); }, program_step_limit));

  std::string address = read_text(opened_);
  while (!address.empty() && address.back() == '\n') address.pop_back();
  const std::string handoff = std::string(config::web_base) + "/auth/handoff?";
  ASSERT_TRUE(address.starts_with(handoff)) << "not a handoff: " << address;
  const std::string log = program_->log();
  EXPECT_EQ(log.find(address.substr(handoff.size())), std::string::npos) << "the handoff's query is in the output";
  EXPECT_NE(log.find("page=" + handoff.substr(0, handoff.size() - 1)), std::string::npos)
      << "the log names the page without its query";
}

}  // namespace
}  // namespace tv::e2e
