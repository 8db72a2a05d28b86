#include "speech/send_events.hpp"

namespace tv::speech {

runtime::Task<void> send_event(const EventSender& events, SessionEvent event) {
  co_await events.send(std::move(event));
}

runtime::Task<void> send_error(const EventSender& events, SpeechErrorKind kind) {
  SessionEvent error = event::Error{kind};
  co_await events.send(std::move(error));
}

runtime::Task<void> send_end(const EventSender& events) {
  SessionEvent end = event::End{};
  co_await events.send(std::move(end));
}

}  // namespace tv::speech
