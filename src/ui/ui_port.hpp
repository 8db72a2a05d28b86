#pragma once
// The session's one way to the overlay, the menu-bar indicator and the
// windows. The application's implementation sits on the desktop framework;
// none of these operations reports a failure.

#include "speech/session_event.hpp"
#include "ui/overlay_view.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tv::ui {

// A dictated text handed to the AI panel.
struct AiDraft {
  std::string text;
  std::uint64_t words = 0;
  std::uint64_t duration_ms = 0;
  // Filled in by the session when it hands the draft on.
  std::string language;
  speech::EngineName engine = speech::EngineName::google_direct;
  std::optional<speech::CloudFailure> fallback;

  friend bool operator==(const AiDraft&, const AiDraft&) = default;
};

class UiPort {
 public:
  virtual ~UiPort() = default;
  // None hides the overlay.
  virtual void set_overlay_state(const std::optional<OverlayView>& view) = 0;
  // The microphone level; called from the engine-event forwarder, not the session task.
  virtual void level(float value) = 0;
  virtual void set_escape_cancel(bool on) = 0;
  virtual void open_ai_panel(const AiDraft& draft) = 0;
};

}  // namespace tv::ui
