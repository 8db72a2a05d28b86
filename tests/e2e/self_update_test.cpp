// A self-update of the real program: started from the menu in a home of its
// own against its development service, which offers a newer release signed
// with the key the program is built with. The user checks on the Settings
// tab and installs from the banner (pressed through the accessibility bus);
// the program downloads, verifies and installs the release into versions/
// and restarts into it. The package carries a stand-in program that records
// the descriptors it started with and whether it took the single-instance
// socket.
#include "config/build_settings.hpp"
#include "e2e/page_buttons.hpp"
#include "e2e/program.hpp"
#include "support/dev_service.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view release_version = "99.0.0";

class SelfUpdate : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure() && program_) std::cerr << "--- the program's log ---\n" << program_->log();
  }

  // Presses the button as soon as the page shows it.
  bool press(std::string_view key, std::chrono::milliseconds limit) {
    auto pressed = press_when_shown(program_->pid(), key, limit, [this] { return program_ended(); });
    if (!pressed) ADD_FAILURE() << pressed.error();
    return pressed.has_value();
  }

  bool program_ended() { return program_->process().try_wait().has_value(); }

  test::DevService service_ = test::DevService::default_tenant(std::string(config::api_base));
  ProgramHome home_;
  std::unique_ptr<Program> program_;
};

TEST_F(SelfUpdate, TheCheckedReleaseInstallsAndTheProgramRestartsIntoIt) {
  service_.reset();
  ASSERT_EQ(service_.control("GET", "/update/key").at("pubkey").get<std::string>(), config::updater_pubkey)
      << "the service must sign with the key pair of the build's TV_UPDATER_PUBKEY (TV_UPDATE_KEY_DIR)";
  service_.control(
      "POST", "/update/release",
      {{"version", std::string(release_version)}, {"notes", "Шинэ хувилбар"}, {"file", TV_NEW_PROGRAM}});
  ASSERT_NO_THROW(change_settings(home_, [](settings::Settings& s) { s.onboarded = true; }));

  const fs::path socket = home_.root() / "runtime" / std::string(config::identifier) / "instance.sock";
  const fs::path report = home_.root() / "restart-report";
  program_ = std::make_unique<Program>(
      home_, "taviren_voice_lib=debug",
      Launch{.at_login = false,
             .env = {{"TV_RESTART_SOCKET", socket.string()}, {"TV_RESTART_REPORT", report.string()}}});

  ASSERT_TRUE(press("tabs/settings", program_start_limit));
  ASSERT_TRUE(press("update/check", program_step_limit));
  ASSERT_TRUE(press("update/install", program_step_limit));

  auto ended = program_->process().wait_for(program_step_limit);
  ASSERT_TRUE(ended) << "the program did not restart into the update";
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << "wait status " << *ended;
  EXPECT_EQ(read_text(report), "fds=0 1 2\nsocket=taken\n")
      << "the installed version runs with only the standard descriptors and takes the socket";
  EXPECT_EQ(fs::read_symlink(home_.data_dir() / "current"), fs::path("versions") / release_version);
  EXPECT_TRUE(fs::is_regular_file(home_.data_dir() / "versions" / release_version / "bin/taviren-voice"));
  const auto asked = service_.requests("GET");
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                          [](const auto& request) { return request.path.starts_with("/updates/"); }),
            1)
      << "the package was downloaded once";
}

}  // namespace
}  // namespace tv::e2e
