#pragma once
// An UpdateManager against a fresh tenant of the development service, with a
// manual clock, a switchable busy flag and a real installation into a
// temporary data directory.
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "support/dev_service.hpp"
#include "support/temp_dir.hpp"
#include "updater/check.hpp"
#include "updater/endpoint.hpp"
#include "updater/install_update.hpp"
#include "updater/package_install.hpp"
#include "updater/update_manager.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace tv::updater::test {

using namespace std::chrono_literals;

// Polls `done` until it holds or `limit` passes.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::install(log::Settings{log::choose_filter("taviren_voice_lib=info"), false},
                 std::make_shared<spdlog::sinks::ostream_sink_mt>(logged_));
  }
  void TearDown() override {
    runtime_.shutdown();
    log::install(log::Settings{log::Filter(), false});
    std::filesystem::remove_all(data_);
  }

  UpdateConfig config() const {
    return {.api_base = service_.base_url(),
            .pubkey = service_.control("GET", "/update/key").at("pubkey").get<std::string>(),
            .current_version = "0.3.1",
            .arch = build_arch()};
  }

  std::shared_ptr<UpdateManager> manager(UpdateConfig config) {
    UpdateManager::Parts parts{
        .dictation_busy = [this] { return busy_.load(); },
        .clock = clock_,
        .install = [this](Release release, std::string package) -> runtime::Task<std::expected<void, std::string>> {
          co_return install_package(data_, release.version, package, std::nullopt);
        },
        .restart = [this] { ++restarts_; }};
    return std::make_shared<UpdateManager>(std::move(config), std::move(parts));
  }

  // A release of the tenant whose program prints `text`.
  nlohmann::json release(nlohmann::json body) const {
    if (!body.contains("entries") && !body.contains("file")) {
      body["entries"] = {{{"path", "bin/taviren-voice"}, {"mode", 0755}, {"data", "#!/bin/sh\n"}}};
    }
    return service_.control("POST", "/update/release", body);
  }

  UpdateStatus check(UpdateManager& m) { return runtime::block_on(runtime_, check_for_update(m)); }
  std::expected<void, std::string> install(UpdateManager& m) {
    return runtime::block_on(runtime_, install_update(m));
  }

  std::size_t package_requests() const {
    std::size_t count = 0;
    for (const auto& request : service_.requests("GET")) count += request.path.starts_with("/updates/");
    return count;
  }
  std::size_t check_requests() const {
    std::size_t count = 0;
    for (const auto& request : service_.requests("GET")) count += request.path.starts_with("/v1/app/update/");
    return count;
  }

  std::ostringstream logged_;
  tv::test::DevService service_;
  runtime::Runtime runtime_;
  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>(1'700'000'000'000);
  std::atomic<bool> busy_{false};
  std::atomic<int> restarts_{0};
  std::filesystem::path data_ = tv::test::make_temp_dir();
};

}  // namespace tv::updater::test
