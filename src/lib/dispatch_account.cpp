// The account commands and the service's web pages.
#include "commands/auth/auth_commands.hpp"
#include "commands/web/web_commands.hpp"
#include "lib/dispatch_areas.hpp"

namespace tv::dispatch {

namespace {

using AuthPtr = std::shared_ptr<auth::AuthManager>;

// The framework's URL opener, for as long as the application lives.
commands::web::OpenUrl opener_of(const std::shared_ptr<App>& app) {
  return [app](std::string_view url) { return app->open_url(url); };
}

Task<Reply> auth_logout(std::shared_ptr<App> app, Invocation inv) {
  auto manager = desktop::read_state<auth::AuthManager>(*app, inv, "auth");
  if (!manager) co_return std::unexpected(manager.error());
  AuthPtr held = std::move(*manager);
  co_await commands::auth::auth_logout(*held);
  co_return nullptr;
}

Task<Reply> open_path(std::shared_ptr<App> app, AuthPtr manager, std::string path) {
  std::string web_base = manager->api().config().web_base;
  commands::web::OpenUrl open = opener_of(app);
  std::expected<void, std::string> opened =
      co_await commands::web::open_web_page(*manager, std::move(path), std::move(web_base), std::move(open));
  co_return null_or(opened);
}

Task<Reply> open_web(std::shared_ptr<App> app, Invocation inv) {
  auto manager = desktop::read_state<auth::AuthManager>(*app, inv, "auth");
  if (!manager) co_return std::unexpected(manager.error());
  auto path = desktop::read_arg<std::string>(inv, "path");
  if (!path) co_return std::unexpected(path.error());
  AuthPtr held = std::move(*manager);
  std::string wanted = std::move(*path);
  Reply reply = co_await open_path(std::move(app), std::move(held), std::move(wanted));
  co_return reply;
}

Task<Reply> open_page(std::shared_ptr<App> app, Invocation inv, std::shared_ptr<const CommandPorts> ports) {
  auto manager = desktop::read_state<auth::AuthManager>(*app, inv, "auth");
  if (!manager) co_return std::unexpected(manager.error());
  auto key = desktop::read_arg<std::string>(inv, "key");
  if (!key) co_return std::unexpected(key.error());
  auto path = commands::web::page_path(*key, ports->remote_links);
  if (!path) co_return std::unexpected(std::string("unknown page"));
  AuthPtr held = std::move(*manager);
  std::string wanted = std::move(*path);
  Reply reply = co_await open_path(std::move(app), std::move(held), std::move(wanted));
  co_return reply;
}

}  // namespace

void add_account_commands(desktop::CommandRouter& router, std::shared_ptr<const CommandPorts> ports) {
  router.now("auth_status", [](App& app, const Invocation& inv) -> Reply {
    auto manager = desktop::read_state<auth::AuthManager>(app, inv, "auth");
    if (!manager) return std::unexpected(manager.error());
    return commands::auth::auth_status(**manager);
  });
  router.now("auth_login", [](App& app, const Invocation& inv) -> Reply {
    auto manager = desktop::read_state<auth::AuthManager>(app, inv, "auth");
    if (!manager) return std::unexpected(manager.error());
    return null_or(commands::auth::start_login(**manager, [&app](std::string_view url) { return app.open_url(url); }));
  });
  router.task("auth_logout", auth_logout);
  router.task("open_web", open_web);
  router.task("open_page", [ports](std::shared_ptr<App> app, Invocation inv) {
    return open_page(std::move(app), std::move(inv), ports);
  });
}

}  // namespace tv::dispatch
