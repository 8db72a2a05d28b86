#pragma once
// The data of the rewrite stream's events, and what one piece's events do.
#include "ai/ai_error.hpp"
#include "ai/event_stream.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ai {

struct AiDone {
  std::optional<std::string> model;  // null or missing: none

  bool operator==(const AiDone&) const = default;
};

using RewriteEnd = std::expected<AiDone, AiError>;

// The "text" of a delta's data; none when the data cannot be read.
std::optional<std::string> read_delta(std::string_view data);
// "processingId", "operation" and "promptVersion" are required (and
// dropped); "model" may be a string, null or missing.
std::optional<AiDone> read_done(std::string_view data);

// Handles events in order: each delta's text goes to `on_delta`; "done" or
// "error" ends the stream and the events after it are left alone. None while
// the stream goes on.
std::optional<RewriteEnd> handle_events(const std::vector<StreamEvent>& events,
                                        const std::function<void(std::string text)>& on_delta);

}  // namespace tv::ai
