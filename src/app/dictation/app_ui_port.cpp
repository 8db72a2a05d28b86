/*
 * Turns the session's overlay views, sound levels and AI drafts into window calls and events. A
 * view enters at set_overlay_state, which reports a dictation's outcome to the main window, and
 * goes on to show_on, which updates the indicator, emits the view as JSON and hides or shows the
 * overlay. show_overlay joins that path at show_on. The application is held weakly, so the window
 * work locks it first and quietly gives up once it is gone.
 */
#include "app/dictation/app_ui_port.hpp"

#include "config/app_context.hpp"
#include "config/events.hpp"
#include "json/write.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "app/dictation/indicator_mapping.hpp"
#include "app/dictation/overlay_placement.hpp"
#include "util/uuid.hpp"

#include <cmath>

namespace tv::app::dictation {
namespace {

const log::Target logger{"taviren_voice_lib::ui"};

}  // namespace

// Both arguments are taken by value because the spawned coroutine outlives the call that made it.
// A missing callable, a setting without a value and a setting of false all end it before anything
// is queued.
runtime::Task<void> queue_error_count(ErrorCounter counter, std::string code) {
  if (!counter.product_analytics || !counter.queue) co_return;
  auto analytics = counter.product_analytics();
  if (!analytics || !*analytics) co_return;
  auto queued = co_await counter.queue(std::move(code));
  if (!queued) logger.debug("could not queue the error count", log::err(queued.error()));
}

AppUiPort::AppUiPort(Parts parts) : parts_(std::move(parts)) {}

void AppUiPort::set_overlay_state(const std::optional<ui::OverlayView>& view) {
  auto held = parts_.app.lock();
  if (!held) return;
  auto& app = *held;
  auto overlay = app.window(config::overlay_window);
  if (!overlay) return;

  auto& events = *parts_.events;
  if (view) {
    // Done reports a null code and Error its own; the other views report no outcome. Without an
    // overlay window this point is not reached, so nothing is reported or counted either.
    if (std::holds_alternative<ui::view::Done>(*view)) {
      events.emit_to(config::main_window, config::events::session_outcome, {{"code", nullptr}});
    } else if (const auto* error = std::get_if<ui::view::Error>(&*view)) {
      events.emit_to(config::main_window, config::events::session_outcome, {{"code", error->code}});
      runtime::spawn(app.executor(), queue_error_count(parts_.error_counter, error->code), "error count");
      if (error->code == "mic-permission-missing") app.show_main_window();
    }
  }
  show_on(*overlay, view);
}

void AppUiPort::show_overlay(const std::optional<ui::OverlayView>& view) {
  auto held = parts_.app.lock();
  if (!held) return;
  if (auto overlay = held->window(config::overlay_window)) show_on(*overlay, view);
}

void AppUiPort::show_on(const desktop::Window& overlay, const std::optional<ui::OverlayView>& view) {
  if (parts_.indicator) update_indicator(parts_.indicator, view);

  auto& events = *parts_.events;
  auto json = ui::overlay_view_json(view);
  // The main window hears of a hidden overlay too, while the overlay window itself only gets real
  // views.
  events.emit_to(config::main_window, config::events::session_overlay, json);
  if (!view) {
    (void)overlay.hide();
    return;
  }
  events.emit_to(config::overlay_window, config::events::session_overlay, json);
  // A visible overlay keeps its position from view to view, as from Listening to Finalizing. If
  // the query fails, it is placed and shown again.
  if (auto visible = overlay.is_visible(); visible && *visible) return;
  place_and_show(overlay);
}

void AppUiPort::place_and_show(const desktop::Window& overlay) {
  auto monitor = overlay.primary_monitor();
  auto size = overlay.outer_size();
  // The monitor query can fail or find no monitor, and the size query can fail; the overlay is
  // then shown wherever it already is.
  if (monitor && *monitor && size) (void)overlay.set_position(overlay_position(**monitor, *size));
  // Shown, never presented: the focus must stay where the text will be pasted.
  (void)overlay.show();
}

void AppUiPort::level(float value) {
  // JSON has no NaN or infinity, so such a level goes out as null; the indicator still receives
  // the raw value.
  nlohmann::ordered_json payload = std::isfinite(value) ? json::f32(value) : nlohmann::ordered_json(nullptr);
  parts_.events->emit_to(config::overlay_window, config::events::session_level, payload);
  if (parts_.indicator) parts_.indicator->level.store(value, std::memory_order_relaxed);
}

void AppUiPort::set_escape_cancel(bool on) {
  if (parts_.escape_cancel) parts_.escape_cancel(on);
}

void AppUiPort::open_ai_panel(const ui::AiDraft& draft) {
  ai::PanelSession session{.session_id = util::uuid_v7(),
                           .original = draft.text,
                           .words = draft.words,
                           .duration_ms = draft.duration_ms,
                           .language = draft.language,
                           .results = {},
                           .engine = draft.engine,
                           .fallback = draft.fallback};
  auto app = parts_.app.lock();
  if (!app) return;
  // Before the panel takes it: the picked text goes back there.
  if (parts_.focus) parts_.focus->remember();
  // Serialised here because the session is moved away below.
  auto json = ai::ai_session_json(session);
  if (parts_.panel) {
    // Stored before ai_open is emitted, so a handler that reads the shared state finds this draft
    // and not the previous one.
    std::lock_guard lock(parts_.panel->mutex);
    parts_.panel->session = std::move(session);
  }
  parts_.events->emit_to(config::ai_panel_window, config::events::ai_open, json);
  if (auto window = app->window(config::ai_panel_window)) {
    (void)window->center();
    (void)window->show();
    (void)window->set_focus();
  }
}

}  // namespace tv::app::dictation
