// Starting a program for the user, here a stand-in xdg-open found on PATH
// (every program the desktop layer starts goes the same way).
#include "desktop/url_opener.hpp"
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <future>
#include <optional>
#include <sstream>

namespace tv::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UrlOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    path_ = path ? path : "";
    ::setenv("PATH", (dir_.string() + ":" + path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", path_.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // An xdg-open that finds no browser: it prints the address it was given
  // on both its outputs, as the real one does, and fails.
  void install_failing_xdg_open() {
    {
      std::ofstream script(dir_ / "xdg-open");
      script << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\"\n"
                "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    }
    fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
  }

  // What this process writes on its standard output and error while `run`
  // runs (the program's output: the journal or the session's log file).
  std::string output_of(const std::function<void()>& run) {
    const fs::path file = dir_ / "output";
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = ::dup(STDOUT_FILENO);
    const int err = ::dup(STDERR_FILENO);
    const int capture = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(capture, STDOUT_FILENO);
    ::dup2(capture, STDERR_FILENO);
    ::close(capture);
    run();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close(out);
    ::close(err);
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_ = test::make_temp_dir();
  std::string path_;
};

// A failing xdg-open prints the whole address; a service page's address may
// carry a signed handoff's token that signs a browser in, and a sign-in's its
// state. None of it may reach the program's output; the failure itself still
// reaches the caller, without the address.
TEST_F(UrlOpener, AFailingOpenerWritesNothingIntoTheProgramsOutput) {
  install_failing_xdg_open();
  const std::string url = "http://127.0.0.1:1/auth/handoff?token=secret-handoff-token";
  // Shared with the thread that reaps the stand-in, which may outlive a
  // failed wait.
  auto failure = std::make_shared<std::promise<std::string>>();
  auto told = failure->get_future();
  std::expected<void, std::string> opened;
  std::optional<std::string> error;
  const std::string output = output_of([&] {
    opened = open_with_desktop(url, [failure](std::string why) { failure->set_value(std::move(why)); });
    // Told once the stand-in has ended: whatever it wrote is written by then.
    if (opened && told.wait_for(20s) == std::future_status::ready) error = told.get();
  });
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(error, "xdg-open failed with exit status 3");
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace tv::desktop
