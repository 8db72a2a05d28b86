#include "app/ai_panel/panel_wiring.hpp"

#include "ai/rewrite.hpp"
#include "config/app_context.hpp"
#include "runtime/clock.hpp"
#include "app/dictation/finishing_work.hpp"
#include "app/dictation/keep.hpp"
#include "app/dictation/app_ui_port.hpp"
#include "x11/focus_return.hpp"

namespace tv::app::ai_panel {
void register_panel_state(desktop::App& app) { app.manage(std::make_shared<tv::ai::PanelState>()); }

void register_finish_platform(desktop::App& app, std::shared_ptr<injector::Injector> injector,
                              const display_session::DisplaySession& display) {
  app.manage(std::move(injector));
  if (display.wayland()) return;
  if (auto focus = x11::x11_focus_return()) app.manage(std::move(focus));
}

FinishPorts finish_ports(desktop::App& app, std::shared_ptr<state::Local> local,
                         std::shared_ptr<auth::AuthManager> auth, std::shared_ptr<events::Emitter> events,
                         commands::SendPreferences send_preferences) {
  std::weak_ptr<desktop::App> weak = app.weak_from_this();
  auto overlay = std::make_shared<dictation::AppUiPort>(
      dictation::AppUiPort::Options{.app = weak, .events = events, .error_counter = {}, .escape_cancel = {}});
  auto runtime = app.plugins().try_state<runtime::Runtime>();
  auto hide = [weak](std::string_view label) {
    if (auto held = weak.lock()) {
      if (auto window = held->window(label)) (void)window->hide();
    }
  };
  return FinishPorts{.local = local,
                     .hide_panel = [hide] { hide(tv::ai::panel_window); },
                     .hide_app =
                         [hide] {
                           for (const auto& window : config::window_definitions()) {
                             if (window.label != tv::ai::panel_window) hide(window.label);
                           }
                         },
                     .return_focus =
                         [focus = app.try_state<x11::FocusReturn>()] {
                           if (focus) focus->give_back();
                         },
                     .injector = app.try_state<injector::Injector>(),
                     .blocking = runtime ? &runtime->blocking() : nullptr,
                     .overlay_error =
                         [overlay](std::optional<std::string> code) {
                           if (code) overlay->show_overlay(ui::view::Error{.code = std::move(*code)});
                           else overlay->show_overlay(std::nullopt);
                         },
                     .keep_dictation =
                         [keep = dictation::KeepPorts{.local = local,
                                                      .auth = [auth] { return auth->auth_snapshot(); },
                                                      .events = events,
                                                      .executor = app.executor()}](
                             history::NewDictation row, std::optional<speech::CloudFailure> fallback) {
                           return dictation::keep_dictation(keep, std::move(row), "AI", fallback);
                         },
                     .send_preferences = std::move(send_preferences),
                     .hold_busy = [work = app.try_state<dictation::FinishingWork>()]() -> BusyHold {
                       if (!work) return nullptr;
                       return std::make_shared<dictation::FinishingWork::Hold>(work->hold());
                     },
                     .durations = {}};
}

}  // namespace tv::app::ai_panel
