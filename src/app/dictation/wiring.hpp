#pragma once
// The one dictation session of the program: its engine, its ports and the
// finish task behind it.
#include "auth/auth_manager.hpp"
#include "desktop/app.hpp"
#include "events/emitter.hpp"
#include "injector/injector.hpp"
#include "runtime/runtime.hpp"
#include "session/session_task.hpp"
#include "state/local.hpp"

#include <memory>

namespace tv::app::dictation {

struct DictationInputs {
  std::shared_ptr<auth::AuthManager> auth;
  runtime::Runtime* runtime = nullptr;
  std::shared_ptr<injector::Injector> injector;
  std::shared_ptr<const runtime::Clock> clock;
  // The application's events; must not keep the application alive.
  std::shared_ptr<events::Emitter> events;
};

// The settings the session starts with: the store's, or the defaults when
// no store is registered.
session::SessionConfig current_session_config(const desktop::App& app);

// Builds the hybrid engine (the stream only where `cloud_stream_url`
// allows), starts the session with the current settings and the finish task,
// and registers what looking up needs: the FinishingWork. The application's
// SpeechState must be registered already. Returns the handle set-up
// registers.
session::SessionHandle build_dictation_wiring(desktop::App& app, const DictationInputs& inputs);

}  // namespace tv::app::dictation
