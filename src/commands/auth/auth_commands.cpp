#include "commands/auth/auth_commands.hpp"

#include "auth/pkce.hpp"

namespace tv::commands::auth {

json::Json auth_status(const tv::auth::AuthManager& manager) {
  return tv::auth::auth_status_json(manager.auth_snapshot());
}

std::expected<void, std::string> start_login(tv::auth::AuthManager& manager, const OpenUrl& open_url) {
  auto verifier = tv::auth::random_token(32);
  auto state = tv::auth::random_token(24);
  if (!verifier || !state) return std::unexpected(std::string("the secure random generator failed"));
  std::string url = manager.api().config().web_base + "/auth/desktop?state=" + *state +
                    "&code_challenge=" + tv::auth::code_challenge(*verifier) + "&code_challenge_method=S256";
  manager.begin_login({*state, *verifier, manager.clock().now()});
  return open_url(url);
}

Task<void> auth_logout(tv::auth::AuthManager& manager) {
  auto access = co_await manager.any_cached_token();
  auto refresh = co_await manager.read_refresh_token();
  if (access && refresh && *refresh) {
    json::Json body = json::Json::object();
    body["refreshToken"] = **refresh;
    const auto& api = manager.api();
    auto request = api::with_bearer(api::json_request("POST", api.url("/auth/logout"), body), *access);
    co_await api::api_send(api, std::move(request));
  }
  co_await manager.clear_auth_state();
  manager.publish(tv::auth::SignedOut{});
}

void register_auth_commands(desktop::CommandRouter& router, std::shared_ptr<tv::auth::AuthManager> manager,
                            OpenUrl open_url) {
  router.now("auth_status", [manager](desktop::App&, const desktop::Invocation&) -> desktop::Reply {
    return auth_status(*manager);
  });
  router.now("auth_login", [manager, open_url](desktop::App&, const desktop::Invocation&) -> desktop::Reply {
    auto started = start_login(*manager, open_url);
    if (!started) return std::unexpected(started.error());
    return nullptr;
  });
  router.task("auth_logout", [manager](std::shared_ptr<desktop::App>, desktop::Invocation) -> Task<desktop::Reply> {
    co_await auth_logout(*manager);
    co_return nullptr;
  });
}

}  // namespace tv::commands::auth
