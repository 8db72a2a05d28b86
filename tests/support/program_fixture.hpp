#pragma once
// A gui test of the program's own set-up on the real toolkit, in a home of
// the test's own: HOME and the XDG directories under one temporary folder,
// with a 0700 runtime directory. The test makes the backend and the
// application in its own start(), through create_app().
#include "config/acl.hpp"
#include "config/app_context.hpp"
#include "desktop/app.hpp"
#include "desktop/gtk/gtk_backend.hpp"
#include "app/windows/desktop_options.hpp"
#include "app/setup.hpp"
#include "runtime/runtime.hpp"
#include "support/gtk_loop.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tv::test {

class ProgramTest : public ::testing::Test {
 protected:
  explicit ProgramTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    namespace fs = std::filesystem;
    home_ = fs::temp_directory_path() / (prefix_ + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
  }

  void TearDown() override {
    // Background tasks end while the states they follow still exist. The loop
    // runs meanwhile: a task may be waiting for the main thread (a window
    // hidden or looked up), and would hold the runtime's end for ever.
    std::atomic<bool> ended{false};
    std::thread ending([&] {
      lifetime_->end();
      runtime_->shutdown();
      ended = true;
    });
    pump_until([&] { return ended.load(); }, std::chrono::minutes(1));
    ending.join();
    app_.reset();
    backend_.reset();
    std::filesystem::remove_all(home_);
  }

  // The toolkit backend and the application; set-up installs the pages'
  // commands and the windows' behaviour.
  void create_app() {
    auto backend = desktop::gtk::GtkBackend::create(app::windows::program_gtk_options(home_ / "data" / "app"));
    ASSERT_TRUE(backend) << backend.error();
    backend_ = *backend;
    app_ = std::make_shared<desktop::App>(desktop::App::Parts{.backend = backend_,
                                                              .tasks = runtime_->executor(),
                                                              .command_gate = config::check_command,
                                                              .version = std::string(config::identity().version),
                                                              .url_opener = {},
                                                              .main_window = std::string(config::main_window)});
    backend_->attach(app_);
  }

  // The program's set-up over the test's home, with what run() makes before
  // it (none unless the test made them); what it made goes to `made_`.
  std::expected<void, std::string> set_up(bool autostarted = false) {
    auto made = setup(*app_, {.runtime = runtime_,
                              .data_dir = home_ / "data" / "app",
                              .autostarted = autostarted,
                              .lifetime = lifetime_,
                              .display = {},
                              .autostart = autostart_,
                              .deep_links = deep_links_,
                              .launches = launches_});
    if (!made) return std::unexpected(made.error());
    made_ = std::move(*made);
    return {};
  }

  std::filesystem::path home_;
  std::shared_ptr<runtime::Runtime> runtime_ = std::make_shared<runtime::Runtime>();
  std::shared_ptr<ProgramLifetime> lifetime_ = std::make_shared<ProgramLifetime>();
  std::shared_ptr<desktop::gtk::GtkBackend> backend_;
  std::shared_ptr<desktop::App> app_;
  std::shared_ptr<desktop::Autostart> autostart_;
  std::shared_ptr<desktop::DeepLinks> deep_links_;
  std::shared_ptr<desktop::LaunchRelay> launches_;
  std::optional<MadeParts> made_;

 private:
  std::string prefix_;
};

}  // namespace tv::test
