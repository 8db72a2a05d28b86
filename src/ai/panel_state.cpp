#include "ai/panel_state.hpp"

namespace tv::ai {

PanelResult* PanelSession::result(std::string_view id) {
  for (auto& r : results) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

nlohmann::ordered_json ai_session_json(const PanelSession& session) {
  auto results = nlohmann::ordered_json::array();
  for (const auto& r : session.results) {
    results.push_back({{"id", r.id},
                       {"operation", r.operation},
                       {"tone", r.tone},
                       {"text", r.text},
                       {"done", r.done},
                       {"error", r.error ? nlohmann::ordered_json(*r.error) : nlohmann::ordered_json(nullptr)}});
  }
  return {{"sessionId", session.session_id},   {"original", session.original}, {"words", session.words},
          {"durationMs", session.duration_ms}, {"language", session.language}, {"results", std::move(results)}};
}

}  // namespace tv::ai
