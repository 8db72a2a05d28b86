#pragma once
// The dictation session's messages, inputs, effects and working record.

#include "injector/injector.hpp"
#include "session/config.hpp"
#include "speech/session_event.hpp"
#include "ui/overlay_view.hpp"
#include "ui/ui_port.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tv::session {

enum class TimerKind : std::uint8_t { max_length = 0, silence = 1, result_view = 2, tail = 3 };

inline constexpr std::uint64_t max_length_ms = 600000;
inline constexpr std::uint64_t silence_ms = 5000;
inline constexpr std::uint64_t result_done_ms = 600;
inline constexpr std::uint64_t result_error_ms = 3500;

namespace input {
struct ShortcutDown {
  bool ai = false;
  friend bool operator==(const ShortcutDown&, const ShortcutDown&) = default;
};
struct ShortcutUp {
  bool ai = false;
  friend bool operator==(const ShortcutUp&, const ShortcutUp&) = default;
};
struct Cancel {
  friend bool operator==(const Cancel&, const Cancel&) = default;
};
struct Speech {
  speech::SessionEvent event;
  friend bool operator==(const Speech&, const Speech&) = default;
};
struct EngineUnavailable {
  friend bool operator==(const EngineUnavailable&, const EngineUnavailable&) = default;
};
struct Injected {
  injector::InjectOutcome outcome;
  friend bool operator==(const Injected&, const Injected&) = default;
};
struct Timer {
  std::uint64_t id;
  TimerKind kind;
  friend bool operator==(const Timer&, const Timer&) = default;
};
// The program is quitting: the dictation under way ends as its stop would
// end it, and none starts after it.
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};
}  // namespace input

using SessionInput = std::variant<input::ShortcutDown, input::ShortcutUp, input::Cancel, input::Speech,
                                  input::EngineUnavailable, input::Injected, input::Timer, input::Quit>;

// One element of the session's channel.
struct Configure {
  SessionConfig config;
};
using SessionMsg = std::variant<Configure, SessionInput>;

enum class SessionState : std::uint8_t {
  idle = 0,
  starting = 1,        // engine started, no audio yet
  listening = 2,       // audio is arriving
  tail = 3,            // stop requested, still recording for tail_ms
  finalizing = 4,      // engine told to stop, waiting for its end
  cancelled = 5,       // engine told to cancel, waiting for its end
  injecting = 6,       // the text is being inserted
  showing_result = 7,  // the overlay shows done or an error
};

namespace effect {
struct StartEngine {
  friend bool operator==(const StartEngine&, const StartEngine&) = default;
};
struct StopEngine {
  friend bool operator==(const StopEngine&, const StopEngine&) = default;
};
struct CancelEngine {
  friend bool operator==(const CancelEngine&, const CancelEngine&) = default;
};
struct Inject {
  std::string text;
  friend bool operator==(const Inject&, const Inject&) = default;
};
struct OpenAiPanel {
  ui::AiDraft draft;  // text, words and duration; the runtime adds the rest
  friend bool operator==(const OpenAiPanel&, const OpenAiPanel&) = default;
};
struct Done {
  std::uint64_t words;
  std::uint64_t duration_ms;
  std::string text;
  friend bool operator==(const Done&, const Done&) = default;
};
struct ShowOverlay {
  ui::OverlayView view;
  friend bool operator==(const ShowOverlay&, const ShowOverlay&) = default;
};
struct HideOverlay {
  friend bool operator==(const HideOverlay&, const HideOverlay&) = default;
};
struct SetEscapeCancel {
  bool on;
  friend bool operator==(const SetEscapeCancel&, const SetEscapeCancel&) = default;
};
struct StartTimer {
  TimerKind kind;
  std::uint64_t id;
  std::uint64_t ms;
  friend bool operator==(const StartTimer&, const StartTimer&) = default;
};
}  // namespace effect

using SessionEffect = std::variant<effect::StartEngine, effect::StopEngine, effect::CancelEngine, effect::Inject,
                                   effect::OpenAiPanel, effect::Done, effect::ShowOverlay, effect::HideOverlay,
                                   effect::SetEscapeCancel, effect::StartTimer>;

// What is left of the dictation under way, as a quit waits for it: nothing
// once it is idle, shows its result or was cancelled (its engine's end
// keeps nothing).
enum class DictationStage : std::uint8_t { none = 0, recording = 1, recognition = 2, paste = 3 };

struct DictationProgress {
  DictationStage stage = DictationStage::none;
  bool ai = false;  // an AI dictation, which ends in the AI panel
  friend bool operator==(const DictationProgress&, const DictationProgress&) = default;
};

// A finished basic dictation, for the finish task.
struct DictationDone {
  std::string text;
  std::string language;
  std::uint64_t words = 0;
  std::uint64_t duration_ms = 0;
  speech::EngineName engine = speech::EngineName::google_direct;
  std::optional<speech::CloudFailure> fallback;

  friend bool operator==(const DictationDone&, const DictationDone&) = default;
};

// Which recogniser produced the current dictation's text.
struct EngineUsed {
  speech::EngineName engine = speech::EngineName::google_direct;
  std::optional<speech::CloudFailure> fallback;

  friend bool operator==(const EngineUsed&, const EngineUsed&) = default;
};

// The session's working record; only session_step changes it (the runtime
// copies a Configure into config and records the engine event).
struct SessionCore {
  SessionConfig config;
  SessionState state = SessionState::idle;
  bool ai = false;
  std::vector<std::string> segments;
  std::string partial;
  std::vector<std::pair<TimerKind, std::uint64_t>> timers;  // at most one per kind
  std::uint64_t next_timer_id = 0;
  std::uint64_t started_at_ms = 0;
  std::optional<speech::SpeechErrorKind> error_code;
  std::optional<effect::Done> pending_done;
  EngineUsed engine_used;
  // A press that came while a cancelled dictation waited for its engine's end
  // (the AI chord pressed after its modifiers had already started a basic
  // take): which shortcut it was; it starts once the engine has ended.
  std::optional<bool> queued_press;
  // The program is quitting: nothing starts any more, and a dictation's text
  // is handed on before it goes out, so a paste the exit cuts short loses
  // nothing.
  bool quitting = false;
};

}  // namespace tv::session
