#pragma once
// The session's UI port on the application: the overlay window, the main
// window's events, the menu-bar indicator, analytics of errors and the AI
// panel. Failures of windows and events are ignored.
#include "ai/panel_state.hpp"
#include "desktop/app.hpp"
#include "events/emitter.hpp"
#include "runtime/task.hpp"
#include "tray/tray_indicator.hpp"
#include "ui/ui_port.hpp"
#include "x11/focus_return.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tv::app::dictation {

// What counting an error needs of the local store.
struct ErrorCounter {
  // productAnalytics of the settings.
  std::function<std::optional<bool>()> product_analytics;
  // Queues "dictation.error" for the code through the store's database call.
  std::function<runtime::Task<std::expected<void, std::string>>(std::string code)> queue;
};

// Counts the error code while productAnalytics is on.
runtime::Task<void> queue_error_count(ErrorCounter counter, std::string code);

class AppUiPort final : public ui::UiPort {
 public:
  struct Parts {
    // Weak: the session task holding the port must not keep the application alive.
    std::weak_ptr<desktop::App> app;
    // Where events go; the application itself in the program.
    std::shared_ptr<events::Emitter> events;
    ErrorCounter error_counter;
    // The keyboard layer's Escape-cancel flag.
    std::function<void(bool)> escape_cancel;
    // The menu-bar animation; none when the icon has none.
    std::shared_ptr<tray::TrayIndicator> indicator;
    // The panel that shows an AI dictation's draft; none where the port
    // opens no panel.
    std::shared_ptr<tv::ai::PanelState> panel;
    // Remembers the window the panel takes the focus from; none where the
    // platform gives the focus back itself.
    std::shared_ptr<x11::FocusReturn> focus;
  };
  explicit AppUiPort(Parts parts);

  void set_overlay_state(const std::optional<ui::OverlayView>& view) override;
  void level(float value) override;
  void set_escape_cancel(bool on) override;
  void open_ai_panel(const ui::AiDraft& draft) override;
  // What set_overlay_state shows, without a dictation's outcome event and
  // error count: for a refusal that is not a dictation's own.
  void show_overlay(const std::optional<ui::OverlayView>& view);

 private:
  void show_on(const desktop::Window& overlay, const std::optional<ui::OverlayView>& view);
  void place_and_show(const desktop::Window& overlay);

  Parts parts_;
};

}  // namespace tv::app::dictation
