#pragma once
// How a rewrite can fail: the only codes the panel is ever told.
#include <cstdint>
#include <string_view>

namespace tv::ai {

enum class AiError : std::uint8_t { text_too_long, limit_exceeded, ai_failed, network, upgrade_required };

// "TEXT_TOO_LONG", "LIMIT_EXCEEDED", "AI_FAILED", "NETWORK", "UPGRADE_REQUIRED".
std::string_view ai_error_code(AiError error);

// The code of an error reply's body: the service's own where it is one of
// ours ("RATE_LIMITED" counting as the limit), else AI_FAILED.
AiError ai_error_of_reply(std::string_view body);

}  // namespace tv::ai
