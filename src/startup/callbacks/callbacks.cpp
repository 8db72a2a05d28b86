#include "startup/callbacks/callbacks.hpp"

#include "commands/shortcuts/shortcuts_commands.hpp"
#include "keyboard/shortcuts.hpp"
#include "startup/dictation/finishing_work.hpp"
#include "ai/panel_state.hpp"

namespace tv::startup::callbacks {

namespace {
constexpr std::string_view ai_panel_label = "ai-panel";
}

session::SessionInput session_input_for(keyboard::KeyMsg message) {
  const bool ai = (message.value & 1U) != 0;
  switch (message.kind) {
    case keyboard::KeyMsgKind::pressed: return session::input::ShortcutDown{ai};
    case keyboard::KeyMsgKind::released: return session::input::ShortcutUp{ai};
    default: return session::input::Cancel{};
  }
}

keyboard::KeyCallback forward_key_to_session(session::SessionHandle handle) {
  return [sender = std::move(handle.sender)](keyboard::KeyMsg message) {
    (void)sender.send(session::SessionMsg{session_input_for(message)});
  };
}

keyboard::TapStatusCallback on_tap_status(std::weak_ptr<desktop::App> app,
                                          std::shared_ptr<events::Emitter> events) {
  return [app = std::move(app), events = std::move(events)] {
    auto held = app.lock();
    if (!held) return;
    if (auto shortcuts = held->try_state<keyboard::Shortcuts>())
      commands::shortcuts::emit_shortcuts_changed(*events, shortcuts->status());
  };
}

std::function<bool()> dictation_busy(std::weak_ptr<desktop::App> app) {
  return [app = std::move(app)] {
    auto held = app.lock();
    if (!held) return false;
    if (auto session = held->try_state<session::SessionHandle>(); session && !session->idle.get()) return true;
    if (auto work = held->try_state<dictation::FinishingWork>(); work && work->busy()) return true;
    auto panel = held->try_state<ai::PanelState>();
    if (!panel) return false;
    {
      std::lock_guard lock(panel->mutex);
      if (!panel->session) return false;
    }
    // A session left behind by a closed panel would hold an update back for
    // good: it counts only while the user can see the panel.
    auto window = held->window(ai_panel_label);
    if (!window) return false;
    auto visible = window->is_visible();
    return visible && *visible;
  };
}

void spawn_cloud_state_refresh(const runtime::Executor& executor, runtime::WatchReceiver<auth::AuthSnapshot> auth,
                               std::shared_ptr<speech::hybrid::CloudSpeechState> state,
                               std::shared_ptr<events::Emitter> events) {
  auto usage_changed = [events = std::move(events)] { events->emit("usage://changed", nullptr); };
  runtime::spawn(executor,
                 speech::hybrid::run_cloud_state_refresh(std::move(auth), std::move(state),
                                                         std::move(usage_changed)),
                 "cloud state refresh");
}

}  // namespace tv::startup::callbacks
