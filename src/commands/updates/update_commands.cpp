/*
 * Binds the update commands to one shared update manager: the status is answered at once, while a
 * check and an installation run as coroutine tasks. Status and check answer in the same JSON form.
 * Each handler captures its own shared pointer, and the coroutines borrow the manager from it by
 * reference.
 */
#include "commands/updates/update_commands.hpp"

#include "desktop/command_binder.hpp"
#include "runtime/notify.hpp"
#include "updater/check.hpp"
#include "updater/install_update.hpp"

namespace tv::commands::updates {

json::Json update_status(const updater::UpdateManager& manager) {
  return updater::update_status_json(manager.current_status());
}

runtime::Task<json::Json> update_check(updater::UpdateManager& manager) {
  updater::UpdateStatus status = co_await updater::check_for_update(manager);
  co_return updater::update_status_json(status);
}

runtime::Task<std::expected<json::Json, std::string>> update_install(updater::UpdateManager& manager) {
  auto installed = co_await updater::install_update(manager);
  if (!installed) co_return std::unexpected(std::move(installed.error()));
  // The program is ending: the task stays here until the runtime drops it.
  runtime::Notify never;
  // Nothing else can reach this local Notify, so the wait has no end; only a failed installation
  // gives the caller an answer.
  co_await never.notified();
  co_return std::unexpected(std::string("restarting"));
}

std::expected<void, std::string> register_update_commands(desktop::CommandRouter& router, UpdateParts parts) {
  // A failed check returns before anything is bound; the handlers below dereference the manager
  // untested.
  if (auto required = desktop::require_parts("update", parts.members()); !required) return required;
  desktop::bind_now(router, "update_status", [manager = parts.manager] { return update_status(*manager); });
  desktop::bind_task(router, "update_check", [manager = parts.manager] { return update_check(*manager); });
  desktop::bind_task(router, "update_install", [manager = parts.manager] { return update_install(*manager); });
  return {};
}

}  // namespace tv::commands::updates
