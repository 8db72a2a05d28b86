#include "ai/choice.hpp"

#include "json/fields.hpp"

namespace tv::ai {

std::expected<PanelChoice, std::string> read_panel_choice(const json::Document& doc, const json::Json& value) {
  auto record = json::Record::of(doc, value, "internally tagged enum PanelChoice");
  if (!record) return std::unexpected(record.error().message);
  auto kind = record->required<std::string>("kind");
  if (!kind) {
    if (kind.error().kind == json::FieldErrorKind::missing_field)
      return std::unexpected(std::string("missing field `kind`"));
    return std::unexpected(kind.error().message);
  }
  if (*kind == "original") return choice::Original{};
  if (*kind == "nothing") return choice::Nothing{};
  if (*kind != "result") {
    return std::unexpected("unknown variant `" + *kind + "`, expected one of `result`, `original`, `nothing`");
  }
  auto id = record->required<std::string>("id");
  if (!id) return std::unexpected(id.error().message);
  auto text = record->required<std::string>("text");
  if (!text) return std::unexpected(text.error().message);
  auto edited = record->required<bool>("edited");
  if (!edited) return std::unexpected(edited.error().message);
  return choice::Result{.id = std::move(*id), .text = std::move(*text), .edited = *edited};
}

history::AiOutcome ai_outcome(const PanelSession& session, const PanelChoice& choice) {
  const auto* picked = std::get_if<choice::Result>(&choice);
  history::AiOutcome outcome;
  for (const auto& result : session.results) {
    if (!result.done || result.error || result.text.empty()) continue;
    const bool selected = picked && picked->id == result.id;
    outcome.results.push_back(history::NewAiResult{.id = result.id,
                                                   .operation = result.operation,
                                                   .tone = result.tone,
                                                   .text = selected ? picked->text : result.text,
                                                   .model = result.model.value_or("unknown"),
                                                   .selected = selected,
                                                   .edited = selected && picked->edited});
    if (selected) {
      const auto& row = outcome.results.back();
      outcome.processed_text = row.text;
      outcome.operation = row.operation;
      outcome.ai_model = row.model;
    }
  }
  return outcome;
}

std::optional<std::string> text_to_insert(const PanelSession& session, const PanelChoice& choice) {
  if (const auto* picked = std::get_if<choice::Result>(&choice)) return picked->text;
  if (std::holds_alternative<choice::Original>(choice)) return session.original;
  return std::nullopt;
}

}  // namespace tv::ai
