#pragma once
// The account: the service's API client, AuthManager over the real ports (the
// auth record in "kv.json", the refresh token in the Secret Service, that
// client) and the tasks that follow it.
#include "api/client.hpp"
#include "auth/auth_manager.hpp"
#include "desktop/app.hpp"
#include "desktop/deep_link.hpp"
#include "kv/kv_store.hpp"
#include "runtime/runtime.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace tv::app::account {

// The service's API client, which sends `installation_id` with every request.
std::shared_ptr<api::ApiClient> make_api_client(std::string installation_id);

// `kv`: "kv.json", whose record the manager keeps.
std::shared_ptr<auth::AuthManager> make_auth_manager(runtime::Runtime& runtime,
                                                     std::shared_ptr<const api::ApiClient> api,
                                                     std::shared_ptr<kv::KvStore> kv,
                                                     std::shared_ptr<const runtime::Clock> clock);

// The token refresh loop (its first refresh restores a stored sign-in), then
// the account events ("account://changed"). After the switch hook is set.
void spawn_account_tasks(desktop::App& app, const runtime::Executor& executor,
                         const std::shared_ptr<auth::AuthManager>& manager);

// Browser sign-ins come back through the deep link.
void handle_sign_in_links(desktop::App& app, desktop::DeepLinks& links,
                          const std::shared_ptr<auth::AuthManager>& manager,
                          std::shared_ptr<const api::ApiClient> api, const runtime::Executor& executor);

// The account refresh of the main window's focus: only while signed in and online.
void refresh_account_on_focus(const runtime::Executor& executor, const std::shared_ptr<auth::AuthManager>& manager);

}  // namespace tv::app::account
