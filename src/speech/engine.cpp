#include "speech/engine.hpp"

namespace tv::speech {

std::pair<EventSender, EventReceiver> session_event_channel() {
  return runtime::channel<SessionEvent>(session_event_capacity);
}

}  // namespace tv::speech
