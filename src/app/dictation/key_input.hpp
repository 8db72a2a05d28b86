#pragma once
// The keyboard layer's keys as the dictation session's input.
#include "keyboard/keyboard_state.hpp"
#include "keyboard/shortcuts.hpp"
#include "runtime/set_once.hpp"
#include "session/session_task.hpp"

namespace tv::app::dictation {

// The one part set-up fills after its user, for a real cycle: the shortcuts
// feed the session, and the session's port sets their Escape flag (the
// keyboard layer also reports its status while they are being made). Empty
// until set-up sets it, then read from any thread.
using ShortcutsSlot = runtime::SetOnce<std::shared_ptr<keyboard::Shortcuts>>;

// One shortcut event as the session's input: pressed is ShortcutDown,
// released ShortcutUp (the AI shortcut has the lowest bit of its binding id
// set), anything else Cancel.
session::SessionInput session_input_for(keyboard::KeyMsg message);

// Queues the input on the session's channel; never blocks the keyboard
// threads. Dropped once the session is gone.
keyboard::KeyCallback forward_key_to_session(session::SessionHandle handle);

}  // namespace tv::app::dictation
