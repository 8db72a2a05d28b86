#pragma once
// When another account signs in on this machine, the previous account's
// local data goes (sync::clear_account_data).

#include "auth/auth_manager.hpp"
#include "db/db.hpp"
#include "events/emitter.hpp"

#include <expected>
#include <memory>

namespace tv::app::account {

// The account-switch hook for AuthManager: clears, then announces
// "history://changed"; a failure is logged and reported as false, which makes
// the sign-in end signed out.
auth::AccountSwitchHook on_account_switch(db::Db db, std::shared_ptr<events::Emitter> emitter);

}  // namespace tv::app::account
