#pragma once
// The AI panel's open session and its rewrites, held behind one mutex that is
// never kept across a wait.
#include "speech/session_event.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::ai {

struct PanelResult {
  std::string id{};
  std::string operation{};  // as the page passed it
  std::string tone{};       // as the page passed it
  std::string text{};       // the rewrite received so far
  bool done = false;
  std::optional<std::string> error{};  // an AI error code; none while running
  std::optional<std::string> model{};  // named by the service on success; not in the JSON

  bool operator==(const PanelResult&) const = default;
};

struct PanelSession {
  std::string session_id{};
  std::string original{};
  std::uint64_t words = 0;
  std::uint64_t duration_ms = 0;
  std::string language{};
  std::vector<PanelResult> results{};  // in the order first asked for
  // The dictation's recognition; kept for saving, not in the JSON.
  speech::EngineName engine = speech::EngineName::google_direct;
  std::optional<speech::CloudFailure> fallback{};

  PanelResult* result(std::string_view id);
};

// {"sessionId","original","words","durationMs","language","results":[{"id",
// "operation","tone","text","done","error"}]}; "error" is always written.
nlohmann::ordered_json ai_session_json(const PanelSession& session);

struct PanelState {
  std::mutex mutex;
  std::optional<PanelSession> session;

  // A copy of the open session, if any.
  std::optional<PanelSession> copy() {
    std::lock_guard lock(mutex);
    return session;
  }
  // Takes the open session out; none is held afterwards.
  std::optional<PanelSession> take() {
    std::lock_guard lock(mutex);
    return std::exchange(session, std::nullopt);
  }
};

}  // namespace tv::ai
