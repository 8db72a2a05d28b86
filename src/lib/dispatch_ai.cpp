// The AI panel's commands.
#include "ai/choice.hpp"
#include "commands/ai/ai_commands.hpp"
#include "lib/app_emitter.hpp"
#include "lib/dispatch_areas.hpp"
#include "startup/ai/panel_wiring.hpp"

namespace tv::dispatch {

namespace {

using PanelPtr = std::shared_ptr<ai::PanelState>;
using AuthPtr = std::shared_ptr<auth::AuthManager>;
using LocalPtr = std::shared_ptr<state::Local>;

Task<Reply> ai_operations(std::shared_ptr<App> app, Invocation inv) {
  auto manager = desktop::read_state<auth::AuthManager>(*app, inv, "auth");
  if (!manager) co_return std::unexpected(manager.error());
  AuthPtr held = std::move(*manager);
  std::expected<nlohmann::ordered_json, std::string> reply = co_await commands::ai::ai_operations(held->api());
  co_return reply_of(std::move(reply));
}

Task<Reply> ai_finish(std::shared_ptr<App> app, Invocation inv, std::shared_ptr<const CommandPorts> ports) {
  auto panel = desktop::read_state<ai::PanelState>(*app, inv, "panel");
  if (!panel) co_return std::unexpected(panel.error());
  auto local = desktop::read_state<state::Local>(*app, inv, "local");
  if (!local) co_return std::unexpected(local.error());
  auto manager = desktop::read_state<auth::AuthManager>(*app, inv, "auth");
  if (!manager) co_return std::unexpected(manager.error());
  auto object = desktop::object_arg(inv, "choice");
  if (!object) co_return std::unexpected(object.error());
  auto choice = ai::read_panel_choice(*inv.payload, object->get());
  if (!choice) co_return std::unexpected(desktop::invalid_arg_text(inv.command, "choice", choice.error()));
  ai::FinishPorts finish = startup::ai::finish_ports(*app, std::move(*local), std::move(*manager), app_emitter(*app),
                                                     ports->send_preferences);
  PanelPtr held = std::move(*panel);
  ai::PanelChoice pick = std::move(*choice);
  co_await ai::ai_finish(std::move(held), std::move(finish), std::move(pick));
  co_return nullptr;
}

}  // namespace

void add_ai_commands(desktop::CommandRouter& router, std::shared_ptr<const CommandPorts> ports) {
  router.now("ai_panel_state", [](App& app, const Invocation& inv) -> Reply {
    auto panel = desktop::read_state<ai::PanelState>(app, inv, "panel");
    if (!panel) return std::unexpected(panel.error());
    auto manager = desktop::read_state<auth::AuthManager>(app, inv, "auth");
    if (!manager) return std::unexpected(manager.error());
    auto local = desktop::read_state<state::Local>(app, inv, "local");
    if (!local) return std::unexpected(local.error());
    return commands::ai::ai_panel_state(**panel, **local);
  });
  router.task("ai_operations", ai_operations);
  router.now("ai_generate", [](App& app, const Invocation& inv) -> Reply {
    auto panel = desktop::read_state<ai::PanelState>(app, inv, "panel");
    if (!panel) return std::unexpected(panel.error());
    auto manager = desktop::read_state<auth::AuthManager>(app, inv, "auth");
    if (!manager) return std::unexpected(manager.error());
    auto operation = desktop::read_arg<std::string>(inv, "operation");
    if (!operation) return std::unexpected(operation.error());
    auto tone = desktop::read_arg<std::string>(inv, "tone");
    if (!tone) return std::unexpected(tone.error());
    return reply_of(commands::ai::ai_generate(app.executor(), std::move(*panel), std::move(*manager), app_emitter(app),
                                              *operation, *tone));
  });
  router.task("ai_finish", [ports](std::shared_ptr<App> app, Invocation inv) {
    return ai_finish(std::move(app), std::move(inv), ports);
  });
}

}  // namespace tv::dispatch
