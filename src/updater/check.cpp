#include "updater/check.hpp"

#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "updater/endpoint.hpp"

#include <fmt/format.h>

namespace tv::updater {

namespace {

const log::Target logger{"taviren_voice_lib::updater"};

// What the endpoint said: a newer release, or none.
using CheckOutcome = std::expected<std::optional<Release>, std::string>;

runtime::Task<CheckOutcome> ask_service(const UpdateManager& manager) {
  const UpdateConfig& config = manager.config();
  auto address = update_endpoint(config.api_base, config.arch, config.current_version);
  if (!address) co_return std::unexpected(address.error());
  net::HttpRequest request{.url = std::move(*address), .timeout = config.check_timeout};
  auto reply = co_await manager.check_client().send(std::move(request));
  if (!reply) co_return std::unexpected(std::string(net::error_text(reply.error())));
  if (reply->status() == 204) co_return std::nullopt;
  if (reply->status() != 200)
    co_return std::unexpected(fmt::format("the update service answered {}", reply->status()));
  auto release = read_manifest(reply->body);
  if (!release) co_return std::unexpected("invalid release manifest: " + release.error());
  auto ours = parse_version(config.current_version);
  if (ours && release->parsed_version <= *ours) co_return std::nullopt;
  co_return std::move(*release);
}

}  // namespace

bool check_due(std::optional<std::int64_t> last_check, std::int64_t now_ms, std::int64_t recheck_after_ms) {
  return !last_check || now_ms < *last_check || now_ms - *last_check >= recheck_after_ms;
}

runtime::Task<UpdateStatus> check_for_update(UpdateManager& manager) {
  auto guard = manager.check_guard.try_lock();
  if (!guard) co_return manager.current_status();
  if (!manager.configured()) {
    manager.publish_status(status::Failed{std::string(failure::not_configured), std::nullopt});
    co_return manager.current_status();
  }

  manager.publish_status(status::Checking{});
  const std::int64_t started = std::max<std::int64_t>(manager.parts().clock->now_ms(), 0);
  CheckOutcome outcome = co_await ask_service(manager);
  manager.set_last_check(started);

  UpdateStatus result;
  if (!outcome) {
    logger.warn("update check failed", log::err(outcome.error()));
    result = status::Failed{std::string(failure::check_failed), manager.pending_version()};
  } else if (!*outcome) {
    manager.put_pending(std::nullopt);
    result = status::UpToDate{started};
  } else {
    Release& found = **outcome;
    result = status::Available{found.version, found.notes, found.required};
    manager.put_pending(std::move(found));
  }
  manager.publish_status(result);
  co_return result;
}

runtime::Task<void> run_update_check_loop(std::shared_ptr<UpdateManager> manager,
                                          std::function<void()> show_main_window, CheckLoopTimings timings) {
  co_await runtime::sleep(timings.first_delay);
  for (;;) {
    if (!is_installing(manager->current_status()) &&
        check_due(manager->last_check(), manager->parts().clock->now_ms(), timings.recheck_after_ms)) {
      UpdateStatus result = co_await check_for_update(*manager);
      if (auto* available = std::get_if<status::Available>(&result); available && available->required) {
        show_main_window();
      }
    }
    co_await runtime::sleep(timings.tick);
  }
}

void spawn_update_check_loop(const runtime::Executor& executor, std::shared_ptr<UpdateManager> manager,
                             std::function<void()> show_main_window, CheckLoopTimings timings) {
  runtime::spawn(executor, run_update_check_loop(std::move(manager), std::move(show_main_window), timings),
                 "update check loop");
}

void spawn_update_check_now(const runtime::Executor& executor, std::shared_ptr<UpdateManager> manager) {
  auto once = [](std::shared_ptr<UpdateManager> manager) -> runtime::Task<void> {
    (void)co_await check_for_update(*manager);
  };
  runtime::spawn(executor, once(std::move(manager)), "update check");
}

}  // namespace tv::updater
