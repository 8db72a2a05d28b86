#include "app/account/account_setup.hpp"

#include "api/client.hpp"
#include "api/config.hpp"
#include "auth/refresh_loop.hpp"
#include "auth/secret/secret_token_store.hpp"
#include "config/app_context.hpp"
#include "desktop/app_emitter.hpp"
#include "app/account/sign_in.hpp"

namespace tv::app::account {

namespace {

// Its own consequences (sign-out, offline) reach the pages as account events.
runtime::Task<void> fetch_account(std::shared_ptr<auth::AuthManager> manager) {
  (void)co_await manager->fetch_account();
}

}  // namespace

std::shared_ptr<api::ApiClient> make_api_client(std::string installation_id) {
  std::string version(config::identity().version);
  return std::make_shared<api::ApiClient>(api::api_config(), std::move(installation_id),
                                          api::make_api_http_client(version));
}

std::shared_ptr<auth::AuthManager> make_auth_manager(runtime::Runtime& runtime,
                                                     std::shared_ptr<const api::ApiClient> api,
                                                     std::shared_ptr<kv::KvStore> kv,
                                                     std::shared_ptr<const runtime::Clock> clock) {
  return auth::AuthManager::make(auth::AuthManager::Parts{.api = std::move(api),
                                                          .token_store = std::make_shared<auth::SecretTokenStore>(
                                                              std::string(config::identity().identifier)),
                                                          .kv = std::move(kv),
                                                          .clock = std::move(clock),
                                                          .executor = runtime.executor(),
                                                          .blocking = &runtime.blocking()});
}

void spawn_account_tasks(desktop::App& app, const runtime::Executor& executor,
                         const std::shared_ptr<auth::AuthManager>& manager) {
  auth::spawn_token_refresh_loop(manager);
  app::account::spawn_account_events(executor, manager->subscribe(), app_emitter(app));
}

void handle_sign_in_links(desktop::App& app, desktop::DeepLinks& links,
                          const std::shared_ptr<auth::AuthManager>& manager,
                          std::shared_ptr<const api::ApiClient> api, const runtime::Executor& executor) {
  std::weak_ptr<desktop::App> weak = app.weak_from_this();
  app::account::SignInParts parts{.emitter = app_emitter(app),
                                  .show_main_window =
                                      [weak] {
                                        if (auto app = weak.lock()) app->show_main_window();
                                      },
                                  .api = std::move(api),
                                  .executor = executor};
  links.on_open_url([manager, parts](const std::string& url) {
    app::account::handle_deep_link(std::span<const std::string>(&url, 1), manager, parts);
  });
}

void refresh_account_on_focus(const runtime::Executor& executor,
                              const std::shared_ptr<auth::AuthManager>& manager) {
  if (!auth::is_signed_in_online(manager->auth_snapshot())) return;
  runtime::spawn(executor, fetch_account(manager), "account refresh on focus");
}

}  // namespace tv::app::account
