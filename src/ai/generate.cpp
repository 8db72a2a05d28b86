#include "ai/generate.hpp"

#include "util/uuid.hpp"

namespace tv::ai {

std::expected<GenerateStart, std::string> prepare_generate(PanelState& panel, const std::string& operation,
                                                           const std::string& tone) {
  std::lock_guard lock(panel.mutex);
  if (!panel.session) return std::unexpected(std::string("no panel session"));
  auto& session = *panel.session;
  PanelResult* found = nullptr;
  for (auto& result : session.results) {
    if (result.operation == operation && result.tone == tone) {
      found = &result;
      break;
    }
  }
  if (found && !found->error) return GenerateStart{.result_id = found->id, .request = std::nullopt};
  if (found) {
    found->text.clear();
    found->done = false;
    found->error.reset();
    found->model.reset();
  } else {
    session.results.push_back(PanelResult{.id = util::uuid_v7(), .operation = operation, .tone = tone});
    found = &session.results.back();
  }
  return GenerateStart{.result_id = found->id,
                       .request = RewriteRequest{.operation = operation,
                                                 .tone = tone,
                                                 .text = session.original,
                                                 .session_id = session.session_id,
                                                 .language = session.language}};
}

}  // namespace tv::ai
