/*
 * Serves the AI panel's commands by joining the panel's session, the stored settings, the
 * service's API and the rewrite task. The free functions do the work on references or shared
 * pointers handed to them, and the registration at the end binds them to the router with the parts
 * they need. A generate request is answered at once with a result id, while the rewrite runs on as
 * a task of its own and sends its text through the emitter.
 */
#include "commands/ai/ai_commands.hpp"

#include "ai/choice.hpp"
#include "ai/generate.hpp"
#include "ai/rewrite.hpp"
#include "config/app_context.hpp"
#include "desktop/command_binder.hpp"

namespace tv::desktop {
// The choice is read strictly, learning from the payload which members came twice.
template <>
struct ArgReader<ai::PanelChoice> {
  static std::expected<ai::PanelChoice, std::string> read(const json::Document& doc, const json::Json& value) {
    return ai::read_panel_choice(doc, value);
  }
};
}  // namespace tv::desktop

namespace tv::commands::ai {

nlohmann::ordered_json ai_panel_state(tv::ai::PanelState& panel, const state::Local& local) {
  const settings::Settings settings = local.settings.get();
  const std::optional<tv::ai::PanelSession> session = panel.copy();
  // Starts as JSON null, so "lastOperation" is in the reply even when no operation was stored.
  nlohmann::ordered_json last = nullptr;
  if (settings.last_ai_operation) last = *settings.last_ai_operation;
  return {{"session", session ? tv::ai::ai_session_json(*session) : nlohmann::ordered_json(nullptr)},
          {"lastOperation", std::move(last)},
          {"tone", settings.ai_tone}};
}

runtime::Task<std::expected<nlohmann::ordered_json, api::ApiError>> ai_operations(const api::ApiClient& client) {
  net::HttpRequest request{.method = "GET", .url = client.url("/ai/operations")};
  std::expected<json::Document, api::ApiError> reply = co_await api::api_fetch_json(client, std::move(request));
  // The failure travels as a value, so the caller gets the API error unchanged.
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::move(*reply).take();
}

std::expected<std::string, std::string> ai_generate(const runtime::Executor& executor,
                                                    std::shared_ptr<tv::ai::PanelState> panel,
                                                    std::shared_ptr<const api::ApiClient> api,
                                                    std::shared_ptr<tv::auth::AuthManager> auth,
                                                    std::shared_ptr<events::Emitter> events,
                                                    std::shared_ptr<const runtime::Clock> clock,
                                                    const std::string& operation, const std::string& tone) {
  auto started = tv::ai::prepare_generate(*panel, operation, tone);
  if (!started) return std::unexpected(std::move(started.error()));
  // No request means the pair already has a result that needs no new run; its id is returned all
  // the same.
  if (started->request) {
    // The task outlives this call, so the target takes over the shared pointers and a copy of the
    // result id instead of references. Only the request is moved out of `started` below, which
    // leaves its id intact for the return.
    tv::ai::RewriteTarget target{.panel = std::move(panel),
                                 .events = std::move(events),
                                 .window = std::string(config::ai_panel_window),
                                 .result_id = started->result_id,
                                 .clock = std::move(clock)};
    runtime::spawn(executor,
                   tv::ai::ai_run_task(std::move(api), std::move(auth), std::move(*started->request),
                                       std::move(target)),
                   "ai rewrite");
  }
  return started->result_id;
}

std::expected<void, std::string> register_ai_commands(desktop::CommandRouter& router, AiParts parts) {
  using desktop::App;
  // Checked before the first bind: when it fails, no command is registered.
  auto required = desktop::require_parts("AI", parts.members());
  if (!required) return required;
  desktop::bind_now(router, "ai_panel_state",
                    [panel = parts.panel, local = parts.local] { return ai_panel_state(*panel, *local); });
  // The coroutine holds only a reference to the client; the pointer captured in the handler is
  // what keeps the client alive.
  desktop::bind_task(router, "ai_operations", [api = parts.api] { return ai_operations(*api); });
  // The names follow the order of the lambda's parameters after `app`, which is not an argument
  // from the page.
  desktop::bind_now(router, "ai_generate", {"operation", "tone"},
                    [panel = parts.panel, api = parts.api, auth = parts.auth, events = parts.events,
                     clock = parts.clock](App& app, std::string operation, std::string tone) {
                      return ai_generate(app.executor(), panel, api, auth, events, clock, operation, tone);
                    });
  // The page's choice is turned into a PanelChoice by the ArgReader specialised above.
  desktop::bind_task(router, "ai_finish", {"choice"},
                     [finish = parts.finish](tv::ai::PanelChoice choice) { return finish(std::move(choice)); });
  return {};
}

}  // namespace tv::commands::ai
