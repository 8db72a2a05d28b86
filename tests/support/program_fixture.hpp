#pragma once
// A gui test of the program's own set-up on the real toolkit, in a home of
// the test's own: HOME and the XDG directories under one temporary folder,
// with a 0700 runtime directory. The test makes the backend and the
// application in its own start().
#include "desktop/app.hpp"
#include "desktop/gtk/gtk_backend.hpp"
#include "lib/setup.hpp"
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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
    // Background tasks end while the states they follow still exist.
    lifetime_->end();
    runtime_->shutdown();
    app_.reset();
    backend_.reset();
    std::filesystem::remove_all(home_);
  }

  std::filesystem::path home_;
  std::shared_ptr<runtime::Runtime> runtime_ = std::make_shared<runtime::Runtime>();
  std::shared_ptr<ProgramLifetime> lifetime_ = std::make_shared<ProgramLifetime>();
  std::shared_ptr<desktop::gtk::GtkBackend> backend_;
  std::shared_ptr<desktop::App> app_;

 private:
  std::string prefix_;
};

}  // namespace tv::test
