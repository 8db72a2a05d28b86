#include "session/step.hpp"

#include "session/transcript.hpp"
#include "util/overloaded.hpp"

#include <algorithm>
#include <utility>

namespace tv::session {
namespace {

using Effects = std::vector<SessionEffect>;
using State = SessionState;

bool in(State state, std::initializer_list<State> states) {
  return std::find(states.begin(), states.end(), state) != states.end();
}

bool recording(State state) { return in(state, {State::starting, State::listening}); }
bool engine_running(State state) {
  return in(state, {State::starting, State::listening, State::tail, State::finalizing});
}

// Timers are never cancelled: a new arming of a kind makes every earlier
// timer of that kind stale.
effect::StartTimer arm(SessionCore& core, TimerKind kind, std::uint64_t ms) {
  const std::uint64_t id = ++core.next_timer_id;
  std::erase_if(core.timers, [kind](const auto& t) { return t.first == kind; });
  core.timers.emplace_back(kind, id);
  return effect::StartTimer{kind, id, ms};
}

bool counts(const SessionCore& core, const input::Timer& timer) {
  return std::find(core.timers.begin(), core.timers.end(), std::pair{timer.kind, timer.id}) != core.timers.end();
}

void show_result(SessionCore& core, ui::OverlayView view, std::uint64_t ms, Effects& out) {
  core.state = State::showing_result;
  auto timer = arm(core, TimerKind::result_view, ms);
  out.emplace_back(effect::SetEscapeCancel{false});
  out.emplace_back(effect::ShowOverlay{std::move(view)});
  out.emplace_back(timer);
}

void show_error(SessionCore& core, std::string code, Effects& out) {
  show_result(core, ui::view::Error{std::move(code)}, result_error_ms, out);
}

std::string transcript(const SessionCore& core, bool trailing_period) {
  if (core.partial.empty()) {
    return assemble_transcript(core.segments, core.config.capitalize_first, trailing_period);
  }
  return assemble_transcript(core.segments, core.partial, core.config.capitalize_first, trailing_period);
}

void show_listening(std::string text, Effects& out) {
  out.emplace_back(effect::ShowOverlay{ui::view::Listening{std::move(text)}});
}

void arm_silence_when_toggle(SessionCore& core, Effects& out) {
  if (core.config.toggle) out.emplace_back(arm(core, TimerKind::silence, silence_ms));
}

void stop_now(SessionCore& core, Effects& out) {
  core.state = State::finalizing;
  out.emplace_back(effect::StopEngine{});
  out.emplace_back(effect::ShowOverlay{ui::view::Finalizing{}});
}

// The overlay says "finalizing" at once; with a tail, recording goes on until
// the tail timer fires.
void stop_request(SessionCore& core, Effects& out) {
  if (core.config.tail_ms == 0) return stop_now(core, out);
  core.state = State::tail;
  auto timer = arm(core, TimerKind::tail, core.config.tail_ms);
  out.emplace_back(effect::ShowOverlay{ui::view::Finalizing{}});
  out.emplace_back(timer);
}

void start(SessionCore& core, bool ai, std::uint64_t now_ms, Effects& out) {
  core.state = State::starting;
  core.ai = ai;
  core.segments.clear();
  core.partial.clear();
  core.error_code.reset();
  core.started_at_ms = now_ms;
  auto timer = arm(core, TimerKind::max_length, max_length_ms);
  out.emplace_back(effect::StartEngine{});
  out.emplace_back(effect::ShowOverlay{ui::view::Starting{}});
  out.emplace_back(effect::SetEscapeCancel{true});
  out.emplace_back(timer);
}

// A preview is not a result: an engine that failed before any final text
// ends with its error, not with the stale partial it last showed.
bool failed_without_final(const SessionCore& core) {
  return core.error_code && assemble_transcript(core.segments, false, false).empty();
}

void engine_ended(SessionCore& core, std::uint64_t now_ms, Effects& out) {
  if (failed_without_final(core)) core.partial.clear();
  std::string text = transcript(core, core.config.trailing_period);
  if (text.empty()) {
    show_error(core, core.error_code ? speech::speech_error_code(*core.error_code) : "no-speech", out);
    return;
  }
  const std::uint64_t words = count_words(text);
  const std::uint64_t duration_ms = now_ms >= core.started_at_ms ? now_ms - core.started_at_ms : 0;
  out.emplace_back(effect::SetEscapeCancel{false});
  if (core.ai) {
    core.state = State::idle;
    out.emplace_back(effect::HideOverlay{});
    ui::AiDraft draft;
    draft.text = std::move(text);
    draft.words = words;
    draft.duration_ms = duration_ms;
    out.emplace_back(effect::OpenAiPanel{std::move(draft)});
    return;
  }
  core.state = State::injecting;
  effect::Done done{words, duration_ms, text};
  if (core.quitting) {
    out.emplace_back(std::move(done));
  } else {
    core.pending_done = std::move(done);
  }
  out.emplace_back(effect::Inject{std::move(text)});
}

void hand_on_pending_done(SessionCore& core, Effects& out) {
  if (core.pending_done) {
    out.emplace_back(std::move(*core.pending_done));
    core.pending_done.reset();
  }
}

void injected(SessionCore& core, injector::InjectOutcome outcome, Effects& out) {
  hand_on_pending_done(core, out);
  if (auto code = injector::inject_outcome_code(outcome)) {
    show_error(core, std::move(*code), out);
  } else {
    show_result(core, ui::view::Done{}, result_done_ms, out);
  }
}

void press(SessionCore& core, bool ai, const std::optional<std::string>& refusal, std::uint64_t now_ms,
           Effects& out) {
  if (core.quitting) return;
  if (refusal) {
    show_error(core, *refusal, out);
  } else {
    start(core, ai, now_ms, out);
  }
}

// A press while a cancelled dictation waits for its engine's end is kept, so
// that pressing Ctrl, Alt and then A slowly still opens the AI panel: the
// modifiers alone start a basic take, the A cancels it and presses the chord.
// Letting go (hold), pressing again (toggle) or Escape forgets it.
void while_cancelled(SessionCore& core, const SessionInput& input) {
  if (const auto* down = std::get_if<input::ShortcutDown>(&input)) {
    if (core.config.toggle && core.queued_press == down->ai) {
      core.queued_press.reset();
    } else {
      core.queued_press = down->ai;
    }
  } else if (const auto* up = std::get_if<input::ShortcutUp>(&input)) {
    if (!core.config.toggle && core.queued_press == up->ai) core.queued_press.reset();
  } else if (std::holds_alternative<input::Cancel>(input)) {
    core.queued_press.reset();
  }
}

void on_speech(SessionCore& core, const speech::SessionEvent& event, const std::optional<std::string>& refusal,
               std::uint64_t now_ms, Effects& out) {
  const State state = core.state;
  std::visit(util::Overloaded{
                 [&](const speech::event::AudioStart&) {
                   if (!recording(state)) return;
                   core.state = State::listening;
                   show_listening(assemble_transcript(core.segments, core.config.capitalize_first, false), out);
                   arm_silence_when_toggle(core, out);
                 },
                 [&](const speech::event::Partial& e) {
                   if (!engine_running(state)) return;
                   core.partial = e.text;
                   if (!recording(state)) return;
                   show_listening(transcript(core, false), out);
                   arm_silence_when_toggle(core, out);
                 },
                 [&](const speech::event::Final& e) {
                   if (!engine_running(state)) return;
                   core.segments.push_back(e.text);
                   core.partial.clear();
                   if (!recording(state)) return;
                   show_listening(transcript(core, false), out);
                   arm_silence_when_toggle(core, out);
                 },
                 [&](const speech::event::Error& e) {
                   if (engine_running(state)) core.error_code = e.code;
                 },
                 [&](const speech::event::Speaking&) {
                   if (state == State::listening) arm_silence_when_toggle(core, out);
                 },
                 [&](const speech::event::End&) {
                   if (engine_running(state)) {
                     engine_ended(core, now_ms, out);
                   } else if (state == State::cancelled) {
                     core.state = State::idle;
                     if (auto ai = std::exchange(core.queued_press, std::nullopt))
                       press(core, *ai, refusal, now_ms, out);
                   }
                 },
                 // The runtime routes these elsewhere; they change nothing here.
                 [](const speech::event::Level&) {},
                 [](const speech::event::Engine&) {},
             },
             event);
}

// The recording stops as a stop request without a tail would stop it, so
// recognition finishes; a text already going out is handed on now, ahead
// of its paste.
void quit(SessionCore& core, Effects& out) {
  core.quitting = true;
  if (in(core.state, {State::starting, State::listening, State::tail})) stop_now(core, out);
  if (core.state == State::injecting) hand_on_pending_done(core, out);
}

void on_timer(SessionCore& core, const input::Timer& timer, Effects& out) {
  if (!counts(core, timer)) return;
  const State state = core.state;
  switch (timer.kind) {
    case TimerKind::max_length:
      if (in(state, {State::starting, State::listening, State::tail})) stop_now(core, out);
      break;
    case TimerKind::silence:
      if (state == State::listening && core.config.toggle) stop_now(core, out);
      break;
    case TimerKind::tail:
      if (state == State::tail) {
        core.state = State::finalizing;
        out.emplace_back(effect::StopEngine{});
      }
      break;
    case TimerKind::result_view:
      if (state == State::showing_result) {
        core.state = State::idle;
        out.emplace_back(effect::HideOverlay{});
      }
      break;
  }
}

}  // namespace

std::vector<SessionEffect> session_step(SessionCore& core, const SessionInput& input,
                                        const std::optional<std::string>& refusal, std::uint64_t now_ms) {
  Effects out;
  const State state = core.state;
  if (state == State::cancelled) while_cancelled(core, input);
  std::visit(util::Overloaded{
                 [&](const input::ShortcutDown& down) {
                   if (in(state, {State::idle, State::showing_result})) {
                     press(core, down.ai, refusal, now_ms, out);
                   } else if (recording(state) && core.config.toggle && down.ai == core.ai) {
                     stop_request(core, out);
                   }
                 },
                 [&](const input::ShortcutUp& up) {
                   if (recording(state) && !core.config.toggle && up.ai == core.ai) stop_request(core, out);
                 },
                 [&](const input::Cancel&) {
                   if (!engine_running(state)) return;
                   core.state = State::cancelled;
                   core.segments.clear();
                   core.partial.clear();
                   out.emplace_back(effect::CancelEngine{});
                   out.emplace_back(effect::HideOverlay{});
                   out.emplace_back(effect::SetEscapeCancel{false});
                 },
                 [&](const input::Speech& speech) { on_speech(core, speech.event, refusal, now_ms, out); },
                 [&](const input::EngineUnavailable&) {
                   if (state == State::starting) show_error(core, "engine-unavailable", out);
                 },
                 [&](const input::Injected& done) {
                   if (state == State::injecting) injected(core, done.outcome, out);
                 },
                 [&](const input::Timer& timer) { on_timer(core, timer, out); },
                 [&](const input::Quit&) { quit(core, out); },
             },
             input);
  return out;
}

DictationProgress dictation_progress(const SessionCore& core) {
  switch (core.state) {
    case State::starting:
    case State::listening:
    case State::tail: return {DictationStage::recording, core.ai};
    case State::finalizing: return {DictationStage::recognition, core.ai};
    case State::injecting: return {DictationStage::paste, core.ai};
    case State::idle:
    case State::cancelled:
    case State::showing_result: break;
  }
  return {};
}

std::string_view dictation_stage_name(DictationStage stage) {
  switch (stage) {
    case DictationStage::recording: return "recording";
    case DictationStage::recognition: return "recognition";
    case DictationStage::paste: return "paste";
    case DictationStage::none: break;
  }
  return "none";
}

}  // namespace tv::session
