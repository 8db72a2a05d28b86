/*
 * Drives the tray icon from the shared indicator: each pass copies the state under the mutex,
 * picks a frame from it and the microphone level, and sends the icon only what differs from the
 * last pass. The remembered frame, tooltip state and title belong to the animation alone and need
 * no lock. begin() comes before the first pass, and the passes stop at the first one that returns
 * false.
 */
#include "tray/animation.hpp"

#include "ui_text/ui_text.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace tv::tray {
namespace {

// Frames 0 to 14 are for listening, five heights of three frames each; 15 to 20 are the busy loop.
constexpr std::size_t busy_first_frame = 15;
constexpr std::size_t done_frame = 21;

std::string tooltip_for(IndicatorState state) {
  switch (state) {
    case IndicatorState::listening: return ui_text::ui_text("tray.tooltipListening");
    case IndicatorState::busy: return ui_text::ui_text("tray.tooltipBusy");
    default: return ui_text::ui_text("tray.tooltip");
  }
}

}  // namespace

float loudness(float level) {
  if (!std::isfinite(level)) return 0.0f;
  // Levels up to 0.004 give 0 and from 0.16 give 1. The square root lifts quiet speech: 0.043 is a
  // quarter of the range but gives 0.5.
  return std::sqrt(std::clamp((level - 0.004f) / 0.156f, 0.0f, 1.0f));
}

std::string elapsed_title(std::chrono::milliseconds elapsed) {
  auto seconds = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 0);
  auto rest = seconds % 60;
  // 65 s gives "1:05"; there is no hours part, so 75 minutes gives "75:00".
  return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

IndicatorAnimation::IndicatorAnimation(std::shared_ptr<TrayIndicator> indicator)
    : indicator_(std::move(indicator)) {}

void IndicatorAnimation::begin() { indicator_->icon->set_template(false); }

bool IndicatorAnimation::pass() {
  auto& ind = *indicator_;
  auto now = ind.clock->now();
  IndicatorState state;
  runtime::Instant changed_at;
  {
    std::lock_guard lock(ind.mutex);
    state = ind.state;
    // A clock reading earlier than the change counts as not yet.
    if (state == IndicatorState::done && now >= ind.changed_at && now - ind.changed_at >= done_hold) {
      ind.state = IndicatorState::idle;
      state = IndicatorState::idle;
    }
    if (state == IndicatorState::idle) {
      // Cleared under the same lock that found the state idle, so no change made under the mutex
      // can fall between the two.
      ind.running = false;
    }
    changed_at = ind.changed_at;
  }
  if (state == IndicatorState::idle) {
    end();
    return false;
  }

  float loud = loudness(ind.level.load(std::memory_order_relaxed));
  std::size_t frame = 0;
  switch (state) {
    case IndicatorState::listening: {
      // Rises fast and falls slowly: from 0 towards 1 it reaches 0.85 in one pass, from 1 towards
      // 0 only 0.7.
      smoothed_ += (loud - smoothed_) * (loud > smoothed_ ? 0.85f : 0.30f);
      // Height 0 to 4. A smoothed value of 0.5 gives 2.35, so step 2 and frames 6 to 8, with the
      // tick cycling through the three.
      auto step = std::clamp(std::floor(smoothed_ * 4.0f + 0.35f), 0.0f, 4.0f);
      frame = 3 * static_cast<std::size_t>(step) + tick_ % 3;
      break;
    }
    case IndicatorState::busy:
      smoothed_ = 0.0f;
      frame = busy_first_frame + tick_ % 6;
      break;
    default:
      smoothed_ = 0.0f;
      frame = done_frame;
      break;
  }
  // A frame the icon does not have is skipped and not remembered, so the last picture stays.
  if (frame != frame_ && frame < ind.icon->frame_count()) {
    ind.icon->show_frame(frame);
    frame_ = frame;
  }
  if (state != tooltip_state_) {
    ind.icon->set_tooltip(tooltip_for(state));
    tooltip_state_ = state;
  }
  if (state == IndicatorState::listening) {
    auto elapsed = now >= changed_at ? std::chrono::duration_cast<std::chrono::milliseconds>(now - changed_at)
                                     : std::chrono::milliseconds(0);
    auto title = elapsed_title(elapsed);
    if (title != title_) {
      ind.icon->set_title(title);
      title_ = std::move(title);
    }
  } else if (title_) {
    ind.icon->set_title(std::nullopt);
    title_.reset();
  }
  ++tick_;
  return true;
}

// The remembered values are not reset here, so a new run needs a new IndicatorAnimation.
void IndicatorAnimation::end() {
  auto& icon = *indicator_->icon;
  icon.set_template(true);
  icon.set_title(std::nullopt);
  icon.show_idle();
  icon.set_tooltip(ui_text::ui_text("tray.tooltip"));
}

void run_tray_indicator(std::shared_ptr<TrayIndicator> indicator) {
  IndicatorAnimation animation(std::move(indicator));
  animation.begin();
  // sleep_for resumes after a signal for the rest of the time.
  while (animation.pass()) std::this_thread::sleep_for(indicator_tick);
}

}  // namespace tv::tray
