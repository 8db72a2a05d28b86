#include "app/account/account_switch.hpp"

#include "config/events.hpp"
#include "log/log.hpp"
#include "sync/account_data.hpp"

namespace tv::app::account {
namespace {

const log::Target logger{"taviren_voice_lib::startup::sign_in"};

runtime::Task<bool> clear_and_announce(db::Db db, std::shared_ptr<events::Emitter> emitter) {
  auto cleared = co_await sync::clear_account_data(db);
  if (!cleared) {
    logger.error("could not clear the previous account's local data", log::err(db::error_text(cleared.error())));
    co_return false;
  }
  if (emitter) emitter->emit(config::events::history_changed, nullptr);
  co_return true;
}

}  // namespace

auth::AccountSwitchHook on_account_switch(db::Db db, std::shared_ptr<events::Emitter> emitter) {
  // Not a coroutine itself: each call starts a task that owns its copies, so
  // the task never depends on this closure staying alive.
  return [db = std::move(db), emitter = std::move(emitter)]() { return clear_and_announce(db, emitter); };
}

}  // namespace tv::app::account
