/*
 * Translates keyboard messages into session inputs and sends them to the session's channel.
 */
#include "app/dictation/key_input.hpp"

namespace tv::app::dictation {

session::SessionInput session_input_for(keyboard::KeyMsg message) {
  // Bit 0 alone selects AI: a value of 1 or 3 gives true, 0 or 2 gives false.
  const bool ai = (message.value & 1U) != 0;
  switch (message.kind) {
    case keyboard::KeyMsgKind::pressed: return session::input::ShortcutDown{ai};
    case keyboard::KeyMsgKind::released: return session::input::ShortcutUp{ai};
    // A kind added later would also cancel unless it gets its own case.
    default: return session::input::Cancel{};
  }
}

keyboard::KeyCallback forward_key_to_session(session::SessionHandle handle) {
  return [sender = std::move(handle.sender)](keyboard::KeyMsg message) {
    (void)sender.send(session::SessionMsg{session_input_for(message)});
  };
}

}  // namespace tv::app::dictation
