#pragma once
// The small functions set-up hands to its subsystems: the keyboard layer's
// two callbacks and the updater's busy test. Each looks its shared states up
// when called, so it works before and after they are registered.
#include "desktop/app.hpp"
#include "events/emitter.hpp"
#include "keyboard/keyboard_state.hpp"
#include "session/session_task.hpp"
#include "speech/hybrid/cloud_state_refresh.hpp"

#include <functional>
#include <memory>

namespace tv::startup::callbacks {

// One shortcut event as the session's input: pressed is ShortcutDown,
// released ShortcutUp (the AI shortcut has the lowest bit of its binding id
// set), anything else Cancel.
session::SessionInput session_input_for(keyboard::KeyMsg message);

// Queues the input on the session's channel; never blocks the keyboard
// threads. Dropped once the session is gone.
keyboard::KeyCallback forward_key_to_session(session::SessionHandle handle);

// Tells the pages the shortcuts' status once `Shortcuts` is registered.
keyboard::TapStatusCallback on_tap_status(std::weak_ptr<desktop::App> app, std::shared_ptr<events::Emitter> events);

// True while a dictation is under way, its bookkeeping runs, or the AI panel
// holds a session and is shown: an update must not restart the program then.
// Call it off the main thread's waits (it asks the panel window).
std::function<bool()> dictation_busy(std::weak_ptr<desktop::App> app);

// Keeps the cloud speech record in step with the auth state for the life of
// the program; the pages hear "usage://changed" after each signed-in pass.
void spawn_cloud_state_refresh(const runtime::Executor& executor, runtime::WatchReceiver<auth::AuthSnapshot> auth,
                               std::shared_ptr<speech::hybrid::CloudSpeechState> state,
                               std::shared_ptr<events::Emitter> events);

}  // namespace tv::startup::callbacks
