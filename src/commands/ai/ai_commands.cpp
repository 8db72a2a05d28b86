#include "commands/ai/ai_commands.hpp"

#include "ai/generate.hpp"
#include "ai/rewrite.hpp"

namespace tv::commands::ai {

nlohmann::ordered_json ai_panel_state(tv::ai::PanelState& panel, const state::Local& local) {
  const settings::Settings settings = local.settings.get();
  const std::optional<tv::ai::PanelSession> session = panel.copy();
  nlohmann::ordered_json last = nullptr;
  if (settings.last_ai_operation) last = *settings.last_ai_operation;
  return {{"session", session ? tv::ai::ai_session_json(*session) : nlohmann::ordered_json(nullptr)},
          {"lastOperation", std::move(last)},
          {"tone", settings.ai_tone}};
}

runtime::Task<std::expected<nlohmann::ordered_json, std::string>> ai_operations(const api::ApiClient& client) {
  net::HttpRequest request{.method = "GET", .url = client.url("/ai/operations")};
  std::expected<json::Document, api::ApiError> reply = co_await api::api_fetch_json(client, std::move(request));
  if (!reply) co_return std::unexpected(reply.error().text());
  co_return std::move(*reply).take();
}

std::expected<std::string, std::string> ai_generate(const runtime::Executor& executor,
                                                    std::shared_ptr<tv::ai::PanelState> panel,
                                                    std::shared_ptr<auth::AuthManager> auth,
                                                    std::shared_ptr<events::Emitter> events, const std::string& operation,
                                                    const std::string& tone) {
  auto started = tv::ai::prepare_generate(*panel, operation, tone);
  if (!started) return std::unexpected(std::move(started.error()));
  if (started->request) {
    tv::ai::RewriteTarget target{.panel = std::move(panel), .events = std::move(events), .result_id = started->result_id};
    runtime::spawn(executor, tv::ai::ai_run_task(std::move(auth), std::move(*started->request), std::move(target)),
                   "ai rewrite");
  }
  return started->result_id;
}

}  // namespace tv::commands::ai
