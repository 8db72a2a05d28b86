#include "commands/auth/auth_commands.hpp"

#include "auth/pkce.hpp"
#include "config/events.hpp"
#include "desktop/command_binder.hpp"

namespace tv::commands::auth {

json::Json auth_status(const tv::auth::AuthManager& manager) {
  return tv::auth::auth_status_json(manager.auth_snapshot());
}

std::expected<void, std::string> start_login(const api::ApiClient& api, tv::auth::AuthManager& manager,
                                             const OpenUrl& open_url) {
  auto verifier = tv::auth::random_token(32);
  auto state = tv::auth::random_token(24);
  if (!verifier || !state) return std::unexpected(std::string("the secure random generator failed"));
  std::string url = api.config().web_base + "/auth/desktop?state=" + *state +
                    "&code_challenge=" + tv::auth::code_challenge(*verifier) + "&code_challenge_method=S256";
  manager.begin_login(*state, *verifier);
  return open_url(url);
}

Task<void> auth_logout(const api::ApiClient& api, tv::auth::AuthManager& manager) {
  auto access = co_await manager.any_cached_token();
  auto refresh = co_await manager.read_refresh_token();
  if (access && refresh && *refresh) {
    json::Json body = json::Json::object();
    body["refreshToken"] = **refresh;
    auto request = api::with_bearer(api::json_request("POST", api.url("/auth/logout"), body), *access);
    // The outcome is ignored: the local sign-out goes on either way.
    (void)co_await api::api_send(api, std::move(request));
  }
  co_await manager.clear_auth_state();
  manager.publish(tv::auth::SignedOut{});
}

void register_auth_commands(desktop::CommandRouter& router) {
  desktop::bind_now(router, "auth_status", {"auth"}, auth_status);
  desktop::bind_now(router, "auth_login", {"api", "auth"},
                    [](desktop::App& app, const api::ApiClient& api, tv::auth::AuthManager& manager) {
                      // A browser that cannot be started is the sign-in's error, also when the
                      // opener only learns it once it has ended: the page would otherwise wait
                      // for a sign-in that never comes.
                      auto report = [weak = app.weak_from_this()](std::string error) {
                        if (auto alive = weak.lock())
                          alive->emit(config::events::auth_error, json::Json(std::move(error)));
                      };
                      auto opened = start_login(api, manager, [&app, report](std::string_view url) {
                        return app.open_url(url, report);
                      });
                      if (!opened) report(opened.error());
                      return opened;
                    });
  desktop::bind_task(router, "auth_logout", {"api", "auth"}, auth_logout);
}

}  // namespace tv::commands::auth
