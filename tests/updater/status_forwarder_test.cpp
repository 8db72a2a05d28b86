#include "updater/status_forwarder.hpp"

#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tv::updater {
namespace {

TEST(StatusForwarder, HandsOnEachPublishedStatusAndEndsWithTheWatch) {
  runtime::Runtime runtime;
  std::optional<runtime::Watch<UpdateStatus>> status(std::in_place, status::Idle{});
  std::vector<UpdateStatus> delivered;
  auto forward = run_update_status_forwarder(status->subscribe(),
                                             [&](const UpdateStatus& s) { delivered.push_back(s); });
  auto publish = [&]() -> runtime::Task<void> {
    status->publish(status::Checking{});
    co_await runtime::sleep(std::chrono::milliseconds(20));
    // The same status again is handed on again.
    status->publish(status::Failed{"not-configured", std::nullopt});
    co_await runtime::sleep(std::chrono::milliseconds(20));
    status->publish(status::Failed{"not-configured", std::nullopt});
    co_await runtime::sleep(std::chrono::milliseconds(20));
    status.reset();
  };
  using namespace boost::asio::experimental::awaitable_operators;
  auto both = [](runtime::Task<void> a, runtime::Task<void> b) -> runtime::Task<void> {
    co_await (std::move(a) && std::move(b));
  };
  runtime::block_on(runtime, both(std::move(forward), publish()));
  EXPECT_EQ(delivered,
            (std::vector<UpdateStatus>{status::Checking{}, status::Failed{"not-configured", std::nullopt},
                                       status::Failed{"not-configured", std::nullopt}}));
}

}  // namespace
}  // namespace tv::updater
