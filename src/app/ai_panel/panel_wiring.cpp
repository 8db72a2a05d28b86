#include "app/ai_panel/panel_wiring.hpp"

#include "config/app_context.hpp"

namespace tv::app::ai_panel {
namespace {

// The finish's parts on the application: its windows and the panel's parts.
PanelFinishParts panel_finish_parts(std::weak_ptr<desktop::App> app, const PanelParts& panel) {
  auto hide = [app = std::move(app)](std::string_view label) {
    if (auto held = app.lock()) {
      if (auto window = held->window(label)) (void)window->hide();
    }
  };
  return PanelFinishParts{.local = panel.keep.local,
                          .hide_panel = [hide] { hide(config::ai_panel_window); },
                          .hide_app =
                              [hide] {
                                for (const auto& window : config::window_definitions()) {
                                  if (window.label != config::ai_panel_window) hide(window.label);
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
                          .send_preferences = panel.send_preferences,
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

PanelFinish make_panel_finish(std::weak_ptr<desktop::App> app, const PanelParts& panel) {
  return [state = panel.state, parts = panel_finish_parts(std::move(app), panel)](tv::ai::PanelChoice choice) {
    return ai_finish(state, parts, std::move(choice));
  };
}

std::function<void(desktop::App&)> close_panel_request(PanelFinish finish) {
  return [finish = std::move(finish)](desktop::App& app) {
    runtime::spawn(app.executor(), finish(tv::ai::choice::Nothing{}), "ai panel close");
  };
}

}  // namespace tv::app::ai_panel
