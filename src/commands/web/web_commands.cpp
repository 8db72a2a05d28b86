/*
 * Turns a page key or a path into a web address and hands it to the browser opener. A key is first
 * resolved to a path, and from there both commands share the same validation, handoff and opening
 * steps. A handoff that cannot be had is no error: the plain address is opened instead.
 */
#include "commands/web/web_commands.hpp"

#include "api/web_path.hpp"
#include "auth/browser.hpp"
#include "desktop/app_emitter.hpp"
#include "desktop/command_binder.hpp"

#include <array>
#include <functional>
#include <utility>

namespace tv::commands::web {
namespace {

// Compared with the whole route, so "/history" matches while "/history/5" does not.
constexpr std::array<std::string_view, 4> handoff_routes = {"/history", "/account", "/settings", "/dashboard"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> builtin_pages = {{
    {"help", "/faq"},
    {"download", "/download"},
    {"dashboard", "/dashboard"},
    {"settings", "/settings"},
    {"history", "/history"},
    {"account", "/account"},
}};

// The signed handoff address for a route, or none.
Task<std::optional<std::string>> handoff_url(const api::ApiClient& api, tv::auth::AuthManager& manager,
                                             std::string_view route) {
  // Signed out or offline, this ends before any request is made.
  if (!tv::auth::is_signed_in_online(manager.auth_snapshot())) co_return std::nullopt;
  json::Json body = json::Json::object();
  body["next"] = route;
  auto request = api::json_request("POST", api.url("/auth/web-handoff"), body);
  auto sent = co_await manager.send_authorised(std::move(request));
  if (!sent) co_return std::nullopt;
  auto& reply = *sent;
  // The send result, the reply and the value inside it are tested in turn, since the double
  // dereference below needs all of them.
  if (!reply || !*reply) co_return std::nullopt;
  auto handoff = api::read_handoff_reply(**reply);
  if (!handoff) co_return std::nullopt;
  // Only an address on our own web site's handoff page is ever opened.
  if (!handoff->url.starts_with(api.config().web_base + "/auth/handoff?")) co_return std::nullopt;
  // The prefix test runs through the question mark, so web_base + "/auth/handoffs?" or a longer
  // host name has already been turned down here.
  co_return handoff->url;
}

}  // namespace

std::optional<std::string> page_path(std::string_view key, const RemoteLinks& links) {
  // An empty std::function would throw when called, so without remote links the lookup goes
  // straight to the table.
  if (links) {
    if (auto link = links(key)) return link;
  }
  for (auto [page, path] : builtin_pages) {
    if (page == key) return std::string(path);
  }
  return std::nullopt;
}

Task<std::expected<void, std::string>> open_web_page(const api::ApiClient& api, tv::auth::AuthManager& manager,
                                                     std::string path, OpenUrl open_url) {
  // Remote links from page_path pass through here too, so they meet the same check as a path sent
  // by the page. Both api and manager are held by reference across the wait below and must outlive
  // the task.
  if (!api::is_valid_web_path(path)) co_return std::unexpected(std::string("invalid path"));
  std::string address = api.config().web_base + path;
  // For "/history?day=3#top" the first separator is at 8, giving "/history"; without one, npos
  // makes substr take the whole path. The view stays valid across the wait because path lives in
  // the coroutine frame.
  std::string_view route = std::string_view(path).substr(0, path.find_first_of("?#"));
  if (std::ranges::find(handoff_routes, route) != handoff_routes.end()) {
    auto signed_in = co_await handoff_url(api, manager, route);
    if (signed_in) address = std::move(*signed_in);
  }
  co_return open_url(address);
}

Task<std::expected<void, std::string>> open_page(const api::ApiClient& api, tv::auth::AuthManager& manager,
                                                 std::string key, RemoteLinks links, OpenUrl open_url) {
  std::optional<std::string> path = page_path(key, links);
  if (!path) co_return std::unexpected(std::string("unknown page"));
  // The task is named before it is awaited, so the temporaries made for its arguments end with
  // this statement instead of living across the suspension.
  Task<std::expected<void, std::string>> opening = open_web_page(api, manager, std::move(*path),
                                                                 std::move(open_url));
  std::expected<void, std::string> opened = co_await std::move(opening);
  co_return opened;
}

std::expected<void, std::string> register_web_commands(desktop::CommandRouter& router, WebParts parts) {
  using desktop::App;
  auto required = desktop::require_parts("web", parts.members());
  if (!required) return required;
  // The framework's URL opener, which tells the page when no browser could
  // open the address; the call holds the application.
  auto opener_of = [](App& app) -> OpenUrl {
    // Holds the application by reference only, so the opener must not be kept beyond the call it
    // was made for.
    return [&app](std::string_view url) {
      return tv::auth::open_in_browser(std::bind_front(&App::open_url, &app), desktop::app_emitter(app),
                                       std::string(url), tv::auth::WebPage::service);
    };
  };
  desktop::bind_task(router, "open_web", {"path"},
                     [opener_of, api = parts.api, auth = parts.auth](App& app, std::string path) {
                       return open_web_page(*api, *auth, std::move(path), opener_of(app));
                     });
  desktop::bind_task(router, "open_page", {"key"}, [opener_of, parts](App& app, std::string key) {
    return open_page(*parts.api, *parts.auth, std::move(key), parts.links, opener_of(app));
  });
  return {};
}

}  // namespace tv::commands::web
