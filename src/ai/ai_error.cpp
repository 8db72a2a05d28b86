#include "ai/ai_error.hpp"

#include "api/client.hpp"

namespace tv::ai {

std::string_view ai_error_code(AiError error) {
  switch (error) {
    case AiError::text_too_long: return "TEXT_TOO_LONG";
    case AiError::limit_exceeded: return "LIMIT_EXCEEDED";
    case AiError::ai_failed: return "AI_FAILED";
    case AiError::network: return "NETWORK";
    case AiError::upgrade_required: return "UPGRADE_REQUIRED";
  }
  return "AI_FAILED";
}

AiError ai_error_of_reply(std::string_view body) {
  auto code = api::read_error_code(body);
  if (!code) return AiError::ai_failed;
  if (*code == "TEXT_TOO_LONG") return AiError::text_too_long;
  if (*code == "LIMIT_EXCEEDED" || *code == "RATE_LIMITED") return AiError::limit_exceeded;
  if (*code == "UPGRADE_REQUIRED") return AiError::upgrade_required;
  return AiError::ai_failed;
}

}  // namespace tv::ai
