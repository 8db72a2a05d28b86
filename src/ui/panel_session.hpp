#pragma once
// The AI panel's session as a dictation opens it, and the shared slot that
// holds the open one.
#include "speech/session_event.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tv::ui {

struct PanelSession {
  std::string session_id;
  std::string original;
  std::uint64_t words = 0;
  std::uint64_t duration_ms = 0;
  std::string language;
  std::vector<nlohmann::ordered_json> results;
  // Kept for saving the chosen result; not part of the JSON.
  speech::EngineName engine = speech::EngineName::google_direct;
  std::optional<speech::CloudFailure> fallback;
};

// {"sessionId","original","words","durationMs","language","results"}
nlohmann::ordered_json panel_session_json(const PanelSession& session);

struct PanelState {
  std::mutex mutex;
  std::optional<PanelSession> session;
};

}  // namespace tv::ui
