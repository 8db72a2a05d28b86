/*
 * Carries the pages' account commands: reading the state, starting a browser sign-in and signing
 * out. A sign-in leaves its state and verifier with the manager and sends only the state and the
 * verifier's challenge to the browser. A sign-out tells the service first, while the tokens are
 * still there, then clears them and publishes the new state.
 */
#include "commands/auth/auth_commands.hpp"

#include "auth/browser.hpp"
#include "auth/pkce.hpp"
#include "desktop/app_emitter.hpp"
#include "desktop/command_binder.hpp"

#include <functional>

namespace tv::commands::auth {

json::Json auth_status(const tv::auth::AuthManager& manager) {
  return tv::auth::auth_status_json(manager.auth_snapshot());
}

std::expected<void, std::string> start_login(const api::ApiClient& api, tv::auth::AuthManager& manager,
                                             const OpenUrl& open_url) {
  // 32 random bytes become 43 base64url characters, and the 24 of the state become 32.
  auto verifier = tv::auth::random_token(32);
  auto state = tv::auth::random_token(24);
  if (!verifier || !state) return std::unexpected(std::string("the secure random generator failed"));
  std::string url = api.config().web_base + "/auth/desktop?state=" + *state +
                    "&code_challenge=" + tv::auth::code_challenge(*verifier) + "&code_challenge_method=S256";
  // Pending before the page opens, so that a quick callback already finds its login.
  manager.begin_login(*state, *verifier);
  return open_url(url);
}

Task<void> auth_logout(const api::ApiClient& api, tv::auth::AuthManager& manager) {
  auto access = co_await manager.any_cached_token();
  auto refresh = co_await manager.read_refresh_token();
  // `refresh` has two layers, and both must hold a value before the double dereference in the
  // body.
  if (access && refresh && *refresh) {
    json::Json body = json::Json::object();
    body["refreshToken"] = **refresh;
    auto request = api::with_bearer(api::json_request("POST", api.url("/auth/logout"), body), *access);
    // The outcome is ignored: the local sign-out goes on either way.
    (void)co_await api::api_send(api, std::move(request));
  }
  // Cleared before the publication, so whoever wakes on it no longer meets the old credentials.
  co_await manager.clear_auth_state();
  // `retrying` is false here, so the refresh loop takes this as signed out for good and stops
  // refreshing until a new state is published.
  manager.publish(tv::auth::SignedOut{});
}

std::expected<void, std::string> register_auth_commands(desktop::CommandRouter& router, AuthParts parts) {
  if (auto required = desktop::require_parts("auth", parts.members()); !required) {
    return required;
  }
  desktop::bind_now(router, "auth_status", [auth = parts.auth] { return auth_status(*auth); });
  desktop::bind_now(router, "auth_login", [parts](desktop::App& app) {
    // A browser that cannot be started leaves the page with the address to
    // open by hand: the sign-in would otherwise wait for a callback that
    // never comes.
    auto open = [&app](std::string_view url) {
      return tv::auth::open_in_browser(std::bind_front(&desktop::App::open_url, &app), desktop::app_emitter(app),
                                       std::string(url), tv::auth::WebPage::sign_in);
    };
    return start_login(*parts.api, *parts.auth, open);
  });
  desktop::bind_task(router, "auth_logout", [parts] { return auth_logout(*parts.api, *parts.auth); });
  return {};
}

}  // namespace tv::commands::auth
