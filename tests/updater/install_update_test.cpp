// Installing updates found by a check, against the development service.
#include "update_service_fixture.hpp"

#include "support/temp_dir.hpp"

namespace tv::updater::test {
namespace {

namespace fs = std::filesystem;

const std::string no_update = "no-update";
const std::string busy = "busy";
const std::string download_failed = "download-failed";
const std::string install_failed = "install-failed";

TEST_F(UpdateServiceTest, InstallsAVerifiedPackageAndRestarts) {
  auto m = manager(config());
  release({{"version", "9.0.0"}});
  ASSERT_TRUE(std::holds_alternative<status::Available>(check(*m)));

  EXPECT_TRUE(install(*m));
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(m->current_status(), UpdateStatus(status::Installing{"9.0.0"}));
  EXPECT_EQ(fs::read_symlink(data_ / "current"), "versions/9.0.0");
  EXPECT_TRUE(fs::exists(current_executable(data_)));
  // Until the process ends nothing else runs.
  EXPECT_EQ(install(*m), std::unexpected(busy));
  EXPECT_EQ(check(*m), UpdateStatus(status::Installing{"9.0.0"}));
  EXPECT_EQ(check_requests(), 1U);
}

TEST_F(UpdateServiceTest, RefusesWithoutAPendingUpdateOrWhileACheckRuns) {
  auto m = manager(config());
  EXPECT_EQ(install(*m), std::unexpected(no_update));
  EXPECT_EQ(m->current_status(), UpdateStatus(status::Idle{}));

  release({{"version", "9.0.0"}});
  check(*m);
  {
    auto running = m->check_guard.try_lock();
    EXPECT_EQ(install(*m), std::unexpected(busy));
  }
  EXPECT_EQ(m->current_status(), UpdateStatus(status::Available{"9.0.0", "", false}));
  EXPECT_EQ(package_requests(), 0U);
  EXPECT_TRUE(install(*m));
}

TEST_F(UpdateServiceTest, AFailedDownloadPutsTheUpdateBackForAnotherTry) {
  struct Case {
    const char* name;
    nlohmann::json release;
    std::uint64_t max_bytes = 256ULL << 20;
  };
  const Case cases[] = {
      {"a tampered package", {{"tamper", true}}},
      {"another signer", {{"signer", "other"}}},
      {"a stalled download", {{"stallAfter", 10}}},
      {"a dropped connection", {{"dropAfter", 10}}},
      {"a stated length over the cap", {}, 50},
      {"a longer body than the cap", {{"noLength", true}}, 50},
      // The manifest is not signed: an older, validly signed package under a newer number.
      {"a package signed as an older version", {{"signedVersion", "0.2.0"}}},
      {"a package signed as another newer version", {{"signedVersion", "9.0.1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateConfig cfg = config();
    cfg.low_speed = {1024, std::chrono::seconds(1)};
    cfg.max_package_bytes = c.max_bytes;
    auto m = manager(cfg);
    nlohmann::json body = c.release;
    body["version"] = "9.0.0";
    release(body);
    check(*m);
    service_.clear_requests();

    EXPECT_EQ(install(*m), std::unexpected(download_failed));
    EXPECT_EQ(m->current_status(), UpdateStatus(status::Failed{"download-failed", "9.0.0"}));
    EXPECT_EQ(install(*m), std::unexpected(download_failed));
    EXPECT_EQ(package_requests(), c.release.contains("signer") ? 0U : 2U);
    EXPECT_EQ(restarts_, 0);
    EXPECT_FALSE(fs::exists(data_ / "current"));
  }
  EXPECT_NE(logged_.str().find("WARN taviren_voice_lib::updater: update download failed err="), std::string::npos)
      << logged_.str();
}

TEST_F(UpdateServiceTest, APackageThatDoesNotInstallPutsTheUpdateBack) {
  auto m = manager(config());
  release({{"version", "9.0.0"}, {"entries", {{{"path", "../escape"}, {"data", "x"}}}}});
  check(*m);
  EXPECT_EQ(install(*m), std::unexpected(install_failed));
  EXPECT_EQ(m->current_status(), UpdateStatus(status::Failed{"install-failed", "9.0.0"}));
  EXPECT_EQ(m->pending_version(), "9.0.0");
  EXPECT_FALSE(fs::exists(data_ / "escape"));
  EXPECT_NE(logged_.str().find("ERROR taviren_voice_lib::updater: update install failed err="), std::string::npos)
      << logged_.str();
  EXPECT_EQ(restarts_, 0);
}

TEST_F(UpdateServiceTest, WaitsWhileTheUserDictatesAndInstallsWithinOnePollAfter) {
  UpdateConfig cfg = config();
  cfg.busy_poll = 100ms;
  auto m = manager(cfg);
  release({{"version", "9.0.0"}});
  check(*m);

  busy_ = true;
  auto installing = [](UpdateManager& m) -> runtime::Task<void> { (void)co_await install_update(m); };
  runtime::spawn(runtime_, installing(*m), "install");
  ASSERT_TRUE(eventually([&] { return m->current_status() == UpdateStatus(status::Waiting{"9.0.0"}); }));
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(m->current_status(), UpdateStatus(status::Waiting{"9.0.0"}));
  EXPECT_EQ(restarts_, 0);

  const auto idle_at = std::chrono::steady_clock::now();
  busy_ = false;
  ASSERT_TRUE(eventually([&] { return restarts_ == 1; }));
  EXPECT_LE(std::chrono::steady_clock::now() - idle_at, cfg.busy_poll + 80ms);
}

// A long install gives the user time to start dictating again: the restart
// waits for that dictation too.
TEST_F(UpdateServiceTest, AsksAgainWhetherTheUserDictatesRightBeforeTheRestart) {
  UpdateConfig cfg = config();
  cfg.busy_poll = 20ms;
  UpdateManager::Parts parts{
      .dictation_busy = [this] { return busy_.load(); },
      .clock = clock_,
      .install = [this](Release release, std::string package) -> runtime::Task<std::expected<void, std::string>> {
        busy_ = true;
        co_return install_package(data_, release.version, package, std::nullopt);
      },
      .restart = [this] { ++restarts_; }};
  auto m = std::make_shared<UpdateManager>(std::move(cfg), std::move(parts));
  release({{"version", "9.0.0"}});
  check(*m);

  auto installing = [](UpdateManager& m) -> runtime::Task<void> { (void)co_await install_update(m); };
  runtime::spawn(runtime_, installing(*m), "install");
  ASSERT_TRUE(eventually([&] { return m->current_status() == UpdateStatus(status::Waiting{"9.0.0"}); }));
  EXPECT_TRUE(fs::exists(current_executable(data_)));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(restarts_, 0);
  busy_ = false;
  EXPECT_TRUE(eventually([&] { return restarts_ == 1; }));
}

}  // namespace
}  // namespace tv::updater::test
