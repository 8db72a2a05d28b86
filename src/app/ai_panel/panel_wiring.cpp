#include "app/ai_panel/panel_wiring.hpp"

#include "ai/rewrite.hpp"
#include "config/app_context.hpp"
#include "app/dictation/keep.hpp"

namespace tv::app::ai_panel {
namespace {

// The finish's ports on the application: its windows, the panel's parts and
// the preferences sender.
FinishPorts finish_ports(desktop::App& app, const PanelPorts& panel, commands::SendPreferences send_preferences) {
  std::weak_ptr<desktop::App> weak = app.weak_from_this();
  auto hide = [weak](std::string_view label) {
    if (auto held = weak.lock()) {
      if (auto window = held->window(label)) (void)window->hide();
    }
  };
  return FinishPorts{.local = panel.keep.local,
                     .hide_panel = [hide] { hide(tv::ai::panel_window); },
                     .hide_app =
                         [hide] {
                           for (const auto& window : config::window_definitions()) {
                             if (window.label != tv::ai::panel_window) hide(window.label);
                           }
                         },
                     .return_focus =
                         [focus = panel.focus] {
                           if (focus) focus->give_back();
                         },
                     .injector = panel.injector,
                     .blocking = panel.blocking,
                     .overlay_error =
                         [overlay = panel.overlay](std::optional<std::string> code) {
                           if (code) overlay->show_overlay(ui::view::Error{.code = std::move(*code)});
                           else overlay->show_overlay(std::nullopt);
                         },
                     .keep_dictation =
                         [keep = panel.keep](history::NewDictation row, dictation::KeepWording wording,
                                             std::optional<speech::CloudFailure> fallback) {
                           return dictation::keep_dictation(keep, std::move(row), wording, fallback);
                         },
                     .send_preferences = std::move(send_preferences),
                     .hold_busy = [work = panel.work]() -> BusyHold {
                       return std::make_shared<dictation::FinishingWork::Hold>(work->hold());
                     },
                     .durations = {}};
}

}  // namespace

std::shared_ptr<x11::FocusReturn> panel_focus_return(const display_session::DisplaySession& display) {
  if (display.wayland()) return nullptr;
  return x11::x11_focus_return();
}

runtime::Task<void> finish_panel(desktop::App& app, const PanelPorts& panel,
                                 commands::SendPreferences send_preferences, tv::ai::PanelChoice choice) {
  return ai_finish(panel.state, finish_ports(app, panel, std::move(send_preferences)), std::move(choice));
}

}  // namespace tv::app::ai_panel
