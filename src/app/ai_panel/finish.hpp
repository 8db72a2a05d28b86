#pragma once
// "ai_finish": ends the panel session with the user's pick, puts the text
// where the user was writing, and keeps the dictation as a basic one is kept.
#include "ai/choice.hpp"
#include "ai/panel_state.hpp"
#include "app/dictation/keep.hpp"
#include "history/save.hpp"
#include "injector/injector.hpp"
#include "remote/preferences_json.hpp"
#include "runtime/runtime.hpp"
#include "state/local.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tv::app::ai_panel {

struct FinishDurations {
  std::chrono::milliseconds before_insert{120};  // the previous window takes the focus back
  std::chrono::milliseconds error_shown{3500};   // a refused insertion on the overlay
};

// Keeps the program busy (an update waits) while alive.
using BusyHold = std::shared_ptr<void>;

struct PanelFinishParts {
  std::shared_ptr<state::Local> local;
  // Called in this order: the text then lands in the window the user wrote in.
  std::function<void()> hide_panel;
  std::function<void()> hide_app;
  std::function<void()> return_focus;
  // The dictation session's injector, owner of the clipboard.
  std::shared_ptr<injector::Injector> injector;
  runtime::BlockingPool* blocking = nullptr;
  // Shows a refusal's code on the overlay; none hides it.
  std::function<void(std::optional<std::string> code)> overlay_error;
  // Keeps the dictation as a basic one is kept (history, usage, analytics),
  // in the finish's own wording.
  std::function<runtime::Task<void>(history::NewDictation row, dictation::KeepWording wording,
                                    std::optional<speech::CloudFailure> fallback)>
      keep_dictation;
  remote::SendPreferences send_preferences;
  std::function<BusyHold()> hold_busy;
  FinishDurations durations{};
};

// Steps in order; replies (returns) only once all are done, whatever their
// outcome. Without an open session it does nothing.
runtime::Task<void> ai_finish(std::shared_ptr<ai::PanelState> panel, PanelFinishParts parts,
                              ai::PanelChoice choice);

}  // namespace tv::app::ai_panel
