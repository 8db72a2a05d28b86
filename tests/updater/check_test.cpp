// Update checks against the development service over loopback.
#include "update_service_fixture.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace tv::updater::test {
namespace {

TEST_F(UpdateServiceTest, ChecksReportNothingNewerOrTheNewerRelease) {
  auto m = manager(config());
  EXPECT_EQ(check(*m), UpdateStatus(status::UpToDate{clock_->now_ms()}));
  auto asked = service_.requests("GET");
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0].path, "/v1/app/update/linux/" + std::string(*build_arch()) + "/0.3.1");
  EXPECT_EQ(asked[0].header("user-agent"), "TavirenVoice/0.3.1");
  EXPECT_FALSE(asked[0].has_header("authorization"));

  release({{"version", "9.0.0"}, {"notes", "Шинэ"}, {"required", "true"}});
  EXPECT_EQ(check(*m), UpdateStatus(status::Available{"9.0.0", "Шинэ", false}));
  EXPECT_EQ(m->current_status(), UpdateStatus(status::Available{"9.0.0", "Шинэ", false}));
  EXPECT_EQ(m->last_check(), clock_->now_ms());

  // A manifest that is not newer than the running version is no update, and
  // drops the one found before.
  service_.script({{"method", "GET"},
                   {"path", "/v1/app/update/linux/" + std::string(*build_arch()) + "/0.3.1"},
                   {"json", {{"version", "0.3.1"}, {"url", "https://x/p.tar.gz"}, {"signature", "cw=="}}}});
  EXPECT_TRUE(std::holds_alternative<status::UpToDate>(check(*m)));
  EXPECT_EQ(install(*m), std::unexpected(std::string("no-update")));
}

TEST_F(UpdateServiceTest, AFailedCheckKeepsThePendingUpdate) {
  UpdateConfig cfg = config();
  cfg.check_timeout = 300ms;
  auto m = manager(cfg);
  release({{"version", "9.0.0"}, {"required", true}});
  EXPECT_EQ(check(*m), UpdateStatus(status::Available{"9.0.0", "", true}));

  const std::string path = "/v1/app/update/linux/" + std::string(*build_arch()) + "/0.3.1";
  const nlohmann::json failing[] = {
      {{"method", "GET"}, {"path", path}, {"json", {{"version", "9.0.0"}, {"url", "u"}}}},
      {{"method", "GET"}, {"path", path}, {"body", "{\"version\":\"9.0.0\",\"url\":\"u\",\"signature\":\"s\"}}"}},
      {{"method", "GET"}, {"path", path}, {"status", 500}, {"json", nullptr}},
      {{"method", "GET"}, {"path", path}, {"close", "hang"}},
  };
  for (const auto& reply : failing) {
    service_.script(reply);
    clock_->advance(1s);
    EXPECT_EQ(check(*m), UpdateStatus(status::Failed{"check-failed", "9.0.0"})) << reply.dump();
    EXPECT_EQ(m->last_check(), clock_->now_ms()) << reply.dump();
  }
  EXPECT_NE(logged_.str().find("WARN taviren_voice_lib::updater: update check failed err="), std::string::npos);
  service_.unscript("GET", path);
  // Still installable.
  EXPECT_TRUE(install(*m));
}

TEST_F(UpdateServiceTest, RefusesBeforeAskingWithoutKeyOrOverPlainHttpBeyondLoopback) {
  UpdateConfig blank = config();
  blank.pubkey = " \u3000\n";
  auto unconfigured = manager(blank);
  EXPECT_EQ(check(*unconfigured), UpdateStatus(status::Failed{"not-configured", std::nullopt}));
  EXPECT_FALSE(unconfigured->last_check());

  UpdateConfig plain = config();
  plain.api_base = "http://updates.taviren.mn";
  EXPECT_EQ(check(*manager(plain)), UpdateStatus(status::Failed{"check-failed", std::nullopt}));
  EXPECT_EQ(check_requests(), 0U);

  // Loopback under any of its names reaches the development service.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    UpdateConfig loopback = config();
    loopback.api_base.replace(loopback.api_base.find("127.0.0.1"), 9, host);
    EXPECT_TRUE(std::holds_alternative<status::UpToDate>(check(*manager(loopback)))) << host;
  }
}

TEST_F(UpdateServiceTest, TwoChecksAtOnceAskTheServiceOnce) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto m = manager(config());
  service_.script({{"method", "GET"},
                   {"path", "/v1/app/update/linux/" + std::string(*build_arch()) + "/0.3.1"},
                   {"status", 204},
                   {"delayMs", 200}});
  auto both = [](UpdateManager& m) -> runtime::Task<std::tuple<UpdateStatus, UpdateStatus>> {
    co_return co_await (check_for_update(m) && check_for_update(m));
  };
  auto [first, second] = runtime::block_on(runtime_, both(*m));
  EXPECT_EQ(check_requests(), 1U);
  EXPECT_TRUE(std::holds_alternative<status::UpToDate>(first));
  EXPECT_EQ(second, UpdateStatus(status::Checking{}));
}

TEST(CheckDue, ChecksWhenNeverCheckedAfterTheRecheckTimeOrWhenTheClockWentBack) {
  struct Case {
    std::optional<std::int64_t> last;
    std::int64_t now;
    bool due;
  };
  const Case cases[] = {
      {std::nullopt, 0, true},
      {1'000, 1'000 + 21'600'000, true},
      {1'000, 1'000 + 21'599'999, false},
      {1'000, 1'000, false},
      {1'000, 999, true},
  };
  for (const auto& c : cases) EXPECT_EQ(check_due(c.last, c.now, 21'600'000), c.due) << c.now;
}

TEST_F(UpdateServiceTest, TheLoopChecksAfterItsDelayThenOnlyOnceTheRecheckTimeHasPassed) {
  auto m = manager(config());
  release({{"version", "9.0.0"}, {"required", true}});
  std::atomic<int> shown{0};
  spawn_update_check_loop(runtime_.executor(), m, [&] { ++shown; },
                          {.first_delay = 10ms, .tick = 10ms, .recheck_after_ms = 21'600'000});
  ASSERT_TRUE(eventually([&] { return shown == 1; }));
  std::this_thread::sleep_for(100ms);  // ten ticks
  EXPECT_EQ(check_requests(), 1U);

  clock_->advance(std::chrono::milliseconds(21'600'000));
  ASSERT_TRUE(eventually([&] { return check_requests() == 2; }));
  clock_->set_ms(clock_->now_ms() - 1);
  ASSERT_TRUE(eventually([&] { return check_requests() == 3; }));

  // While an installation holds the guard the ticks ask nothing. (Once the
  // third check has ended: the service sees its request before it lets go.)
  ASSERT_TRUE(eventually([&] { return shown == 3; }));
  auto guard = m->check_guard.try_lock();
  ASSERT_TRUE(guard);
  m->publish_status(status::Downloading{"9.0.0", 0, std::nullopt});
  clock_->advance(std::chrono::milliseconds(21'600'000));
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(check_requests(), 3U);
  EXPECT_EQ(shown, 3);
}

}  // namespace
}  // namespace tv::updater::test
