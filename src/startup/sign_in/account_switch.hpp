#pragma once
// When another account signs in on this machine, the previous account's
// local data goes: its history, sync queue, analytics queue and sync cursor.

#include "auth/auth_manager.hpp"
#include "db/db.hpp"
#include "events/emitter.hpp"

#include <expected>
#include <memory>

namespace tv::startup::sign_in {

// Deletes every history, sync-queue and analytics-queue row and the
// "sync.cursor" row of kv and advances the sync epoch, in one transaction:
// all or nothing. Settings and the other kv rows are not account data and
// stay.
runtime::Task<std::expected<void, db::DbError>> clear_account_data(const db::Db& db);

// The account-switch hook for AuthManager: clears, then announces
// "history://changed"; a failure is logged and reported as false, which makes
// the sign-in end signed out.
auth::AccountSwitchHook on_account_switch(db::Db db, std::shared_ptr<events::Emitter> emitter);

}  // namespace tv::startup::sign_in
