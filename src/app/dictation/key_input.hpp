#pragma once
// The keyboard layer's keys as the dictation session's input.
#include "keyboard/keyboard_state.hpp"
#include "session/session_task.hpp"

namespace tv::app::dictation {

// One shortcut event as the session's input: pressed is ShortcutDown,
// released ShortcutUp (the AI shortcut has the lowest bit of its binding id
// set), anything else Cancel.
session::SessionInput session_input_for(keyboard::KeyMsg message);

// Queues the input on the session's channel; never blocks the keyboard
// threads. Dropped once the session is gone.
keyboard::KeyCallback forward_key_to_session(session::SessionHandle handle);

}  // namespace tv::app::dictation
