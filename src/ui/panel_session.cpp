#include "ui/panel_session.hpp"

namespace tv::ui {

nlohmann::ordered_json panel_session_json(const PanelSession& session) {
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (const auto& r : session.results) results.push_back(r);
  return {{"sessionId", session.session_id}, {"original", session.original},       {"words", session.words},
          {"durationMs", session.duration_ms}, {"language", session.language}, {"results", std::move(results)}};
}

}  // namespace tv::ui
