#pragma once
// How an engine hands its events to the consumer.

#include "runtime/task.hpp"
#include "speech/engine.hpp"

namespace tv::speech {

// Sends one event, waiting for room; a consumer that is gone is ignored.
// see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits
runtime::Task<void> send_event(const EventSender& events, SessionEvent event);
// The same for `error` and `end`, whose arguments are plain values.
runtime::Task<void> send_error(const EventSender& events, SpeechErrorKind kind);
runtime::Task<void> send_end(const EventSender& events);

}  // namespace tv::speech
