#pragma once
// The pages' account commands: "auth_status", "auth_login", "auth_logout".

#include "api/client.hpp"
#include "auth/auth_manager.hpp"
#include "desktop/command_router.hpp"
#include "desktop/required_parts.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tv::commands::auth {

using runtime::Task;
// Opens an address in the user's browser; the error text on failure.
using OpenUrl = std::function<std::expected<void, std::string>(std::string_view url)>;

// The auth status JSON of the current state.
json::Json auth_status(const tv::auth::AuthManager& manager);

// Starts a browser sign-in: a new verifier and state become the pending login
// (replacing any earlier one) before the sign-in page opens. The opener's
// error text when it cannot open the page (the login stays pending).
std::expected<void, std::string> start_login(const api::ApiClient& api, tv::auth::AuthManager& manager,
                                             const OpenUrl& open_url);

// Ends the sign-in at the service when a token and a refresh token are at
// hand (the outcome is ignored), then signs out locally and publishes it.
Task<void> auth_logout(const api::ApiClient& api, tv::auth::AuthManager& manager);

struct AuthParts {
  std::shared_ptr<const api::ApiClient> api;
  std::shared_ptr<tv::auth::AuthManager> auth;

  // Each member once, for the registration's check.
  auto members() const { return desktop::part_members<AuthParts>({{"api", api}, {"auth", auth}}); }
};

// auth_status, auth_login, auth_logout.
std::expected<void, std::string> register_auth_commands(desktop::CommandRouter& router, AuthParts parts);

}  // namespace tv::commands::auth
