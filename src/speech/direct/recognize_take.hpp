#pragma once
// Recognising a whole take with the one-shot recogniser: converted to 16 kHz,
// cut into pieces of at most 45 s, each piece's text sent as its own final.

#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "speech/engine.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tv::speech::direct {

// Nothing on success, or the kind of the first failing piece (the finals of
// the earlier pieces have been sent). The caller sends the error and `end`.
runtime::Task<std::optional<SpeechErrorKind>> recognize_take(std::span<const float> samples, uint32_t rate,
                                                             std::shared_ptr<Recognizer> recognizer,
                                                             std::string language, EventSender events);

}  // namespace tv::speech::direct
