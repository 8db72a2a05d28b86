#pragma once
// The AI panel's commands: "ai_panel_state", "ai_operations", "ai_generate"
// and "ai_finish".
#include "ai/choice.hpp"
#include "ai/panel_state.hpp"
#include "api/client.hpp"
#include "auth/auth_manager.hpp"
#include "desktop/command_router.hpp"
#include "events/emitter.hpp"
#include "runtime/runtime.hpp"
#include "state/local.hpp"
#include "desktop/required_parts.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tv::commands::ai {

// {"session": the open session or null, "lastOperation", "tone"}: the
// settings are copied first, then the session; never both locks at once.
nlohmann::ordered_json ai_panel_state(tv::ai::PanelState& panel, const state::Local& local);

// GET "/ai/operations" without a token, passed on as the service sent it;
// nothing is kept. Fails with the API error.
runtime::Task<std::expected<nlohmann::ordered_json, api::ApiError>> ai_operations(const api::ApiClient& client);

// The id of the result for the pair; starts its rewrite on `executor` when
// it is new or had failed. Rejects "no panel session".
std::expected<std::string, std::string> ai_generate(const runtime::Executor& executor,
                                                    std::shared_ptr<tv::ai::PanelState> panel,
                                                    std::shared_ptr<const api::ApiClient> api,
                                                    std::shared_ptr<tv::auth::AuthManager> auth,
                                                    std::shared_ptr<events::Emitter> events,
                                                    std::shared_ptr<const runtime::Clock> clock,
                                                    const std::string& operation, const std::string& tone);

struct AiParts {
  std::shared_ptr<tv::ai::PanelState> panel;
  // The last operation and the tone the panel starts with.
  std::shared_ptr<const state::Local> local;
  std::shared_ptr<const api::ApiClient> api;
  std::shared_ptr<tv::auth::AuthManager> auth;
  // Where the rewrite's text goes; it must not keep the application alive.
  std::shared_ptr<events::Emitter> events;
  // Paces the rewrite's text on the page.
  std::shared_ptr<const runtime::Clock> clock;
  // "ai_finish": ends the panel session with the user's choice over the
  // panel's own parts; replies once every step is done.
  std::function<runtime::Task<void>(tv::ai::PanelChoice)> finish;

  // Each member once, for the registration's check.
  auto members() const {
    return desktop::part_members<AiParts>({{"panel", panel},
                                           {"local", local},
                                           {"api", api},
                                           {"auth", auth},
                                           {"events", events},
                                           {"clock", clock},
                                           {"finish", finish}});
  }
};

// ai_panel_state, ai_operations, ai_generate, ai_finish.
std::expected<void, std::string> register_ai_commands(desktop::CommandRouter& router, AiParts parts);

}  // namespace tv::commands::ai
