#pragma once
// "ai_generate": the result for an operation and tone, made or restarted.
#include "ai/panel_state.hpp"
#include "ai/rewrite.hpp"

#include <expected>
#include <optional>
#include <string>

namespace tv::ai {

struct GenerateStart {
  std::string result_id;
  // The rewrite to start; none when the result is running or finished well.
  std::optional<RewriteRequest> request;
};

// Under the panel's mutex: reuses the session's result for the pair (a
// failed one reset to pending, keeping its id) or appends a new one.
// Refuses "no panel session".
std::expected<GenerateStart, std::string> prepare_generate(PanelState& panel, const std::string& operation,
                                                           const std::string& tone);

}  // namespace tv::ai
