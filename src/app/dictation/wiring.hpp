#pragma once
// The one dictation session of the program: its engine, its ports and the
// finish task behind it.
#include "ai/panel_state.hpp"
#include "api/client.hpp"
#include "app/dictation/finishing_work.hpp"
#include "app/dictation/keep.hpp"
#include "app/dictation/key_input.hpp"
#include "auth/auth_manager.hpp"
#include "desktop/app.hpp"
#include "events/emitter.hpp"
#include "injector/injector.hpp"
#include "keyboard/shortcuts.hpp"
#include "runtime/runtime.hpp"
#include "session/session_task.hpp"
#include "speech/direct/config.hpp"
#include "speech/hybrid/cloud_speech_state.hpp"
#include "state/local.hpp"
#include "tray/tray_indicator.hpp"
#include "x11/focus_return.hpp"

#include <memory>
#include <string>

namespace tv::app::dictation {

struct DictationParts {
  std::shared_ptr<auth::AuthManager> auth;
  runtime::Runtime* runtime = nullptr;
  std::shared_ptr<state::Local> local;
  std::shared_ptr<injector::Injector> injector;
  std::shared_ptr<const runtime::Clock> clock;
  // The application's events; must not keep the application alive.
  std::shared_ptr<events::Emitter> events;
  // The recogniser's settings, followed at each dictation.
  std::shared_ptr<speech::direct::SpeechState> speech;
  // The cloud stream's: the service's API (its host, the version and the
  // installation sent), the state of its access.
  std::shared_ptr<const api::ApiClient> api;
  std::shared_ptr<speech::hybrid::CloudSpeechState> cloud_state;
  // How a finished dictation is kept.
  KeepParts keep;
  // Busy from a dictation's hand-over until its bookkeeping is done.
  std::shared_ptr<FinishingWork> work;
  // The menu-bar animation; none when the artwork did not decode.
  std::shared_ptr<tray::TrayIndicator> indicator;
  // The AI panel a dictation with the AI shortcut opens, and the focus it
  // gives back (none where the platform does that itself).
  std::shared_ptr<tv::ai::PanelState> panel;
  std::shared_ptr<x11::FocusReturn> focus;
  // Made after the session, which they feed.
  std::shared_ptr<const ShortcutsSlot> shortcuts;
};

// Builds the hybrid engine (the stream only where `cloud_stream_url`
// allows), starts the session with the stored settings and the finish task.
// Returns the session's handle.
session::SessionHandle build_dictation_wiring(desktop::App& app, const DictationParts& parts);

}  // namespace tv::app::dictation
