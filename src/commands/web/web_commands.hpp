#pragma once
// Opening the service's web pages: "open_web" and "open_page". The account
// pages open through a signed handoff while signed in and online.

#include "api/client.hpp"
#include "auth/auth_manager.hpp"
#include "desktop/command_router.hpp"
#include "desktop/required_parts.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tv::commands::web {

using runtime::Task;
using OpenUrl = std::function<std::expected<void, std::string>(std::string_view url)>;
// The remote configuration's link for a page key, or none.
using RemoteLinks = std::function<std::optional<std::string>(std::string_view key)>;

// The path of a page key: the remote link when there is one, else the
// built-in table; none for an unknown key.
std::optional<std::string> page_path(std::string_view key, const RemoteLinks& links);

// Opens the web base of `api` + path, through the handoff for the account
// pages. Rejects with "invalid path" or the opener's error text.
Task<std::expected<void, std::string>> open_web_page(const api::ApiClient& api, tv::auth::AuthManager& manager,
                                                     std::string path, OpenUrl open_url);

// Opens the page of a key (see page_path) as open_web_page does; rejects
// with "unknown page" for a key without one.
Task<std::expected<void, std::string>> open_page(const api::ApiClient& api, tv::auth::AuthManager& manager,
                                                 std::string key, RemoteLinks links, OpenUrl open_url);

struct WebParts {
  std::shared_ptr<const api::ApiClient> api;
  std::shared_ptr<tv::auth::AuthManager> auth;
  RemoteLinks links;

  // Each member once, for the registration's check.
  auto members() const { return desktop::part_members<WebParts>({{"api", api}, {"auth", auth}, {"links", links}}); }
};

// open_web, open_page.
std::expected<void, std::string> register_web_commands(desktop::CommandRouter& router, WebParts parts);

}  // namespace tv::commands::web
