#include "ai/stream_data.hpp"

#include "json/fields.hpp"

namespace tv::ai {

std::optional<std::string> read_delta(std::string_view data) {
  auto doc = json::parse(data);
  if (!doc) return std::nullopt;
  auto record = json::Record::of(*doc, doc->value(), "struct Delta");
  if (!record) return std::nullopt;
  auto text = record->required<std::string>("text");
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<AiDone> read_done(std::string_view data) {
  auto doc = json::parse(data);
  if (!doc) return std::nullopt;
  auto record = json::Record::of(*doc, doc->value(), "struct AiDone");
  if (!record) return std::nullopt;
  for (std::string_view key : {"processingId", "operation", "promptVersion"}) {
    if (!record->required<std::string>(key)) return std::nullopt;
  }
  auto model = record->optional<std::string>("model");
  if (!model) return std::nullopt;
  return AiDone{.model = std::move(*model)};
}

std::optional<RewriteEnd> handle_events(const std::vector<StreamEvent>& events,
                                        const std::function<void(std::string text)>& on_delta) {
  for (const auto& event : events) {
    if (event.name == "delta") {
      if (auto text = read_delta(event.data)) on_delta(std::move(*text));
    } else if (event.name == "done") {
      auto done = read_done(event.data);
      if (!done) return RewriteEnd(std::unexpected(AiError::ai_failed));
      return RewriteEnd(std::move(*done));
    } else if (event.name == "error") {
      return RewriteEnd(std::unexpected(AiError::ai_failed));
    }
  }
  return std::nullopt;
}

}  // namespace tv::ai
