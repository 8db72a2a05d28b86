#pragma once
// The dictation session's transition function: it changes the working record
// and returns what is to be done, in order; it performs no input or output.

#include "session/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::session {

// refusal: the start gate's answer (an error code) asked before this input;
// now_ms: the wall clock read before this input.
std::vector<SessionEffect> session_step(SessionCore& core, const SessionInput& input,
                                        const std::optional<std::string>& refusal, std::uint64_t now_ms);

// What is left of the dictation under way.
DictationProgress dictation_progress(const SessionCore& core);

// "none", "recording", "recognition", "paste".
std::string_view dictation_stage_name(DictationStage stage);

}  // namespace tv::session
