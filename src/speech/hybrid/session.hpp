#pragma once
// The task of one dictation of the hybrid engine.

#include "speech/hybrid/engine.hpp"

namespace tv::speech::hybrid {

// Captures, streams while the stream is up, and after Stop takes the
// stream's first final text in time or else recognises the whole take with
// the one-shot recogniser. Always ends with `end`.
runtime::Task<void> run_hybrid_session(std::shared_ptr<const HybridParts> setup,
                                       std::shared_ptr<const runtime::Clock> clock, std::string language,
                                       EventSender events, ControlReceiver control,
                                       std::optional<cloud::CloudStream> stream,
                                       std::optional<CloudFailure> fallback, runtime::Instant connect_deadline);

}  // namespace tv::speech::hybrid
