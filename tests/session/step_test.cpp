/*
 * Checks session_step with tables: each row gives one input, the effects that must come out, in
 * order, and the state the core must be in afterwards. session_step gets the time and the gate's
 * answer as arguments and returns effects instead of carrying them out, so nothing here waits or
 * runs an engine. describe turns each effect into the short text that the rows compare. core_
 * carries over from row to row, so a row depends on those before it, and timer ids count on for as
 * long as the same core is used.
 */
#include "session/step.hpp"
#include "util/overloaded.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tv::session {
namespace {

namespace ev = speech::event;
using Effects = std::vector<std::string>;
using State = SessionState;

// A session configured for Mongolian, the first letter capitalised, a
// closing period, no tail.
SessionCore fresh_core() {
  SessionCore core;
  core.config = {.language = "mn-MN", .capitalize_first = true, .trailing_period = true};
  return core;
}

std::string describe(const ui::OverlayView& view) {
  // There is no catch-all here, so a new kind of view does not compile until it has its text.
  return std::visit(util::Overloaded{
                        [](const ui::view::Starting&) { return std::string("starting"); },
                        [](const ui::view::Listening& v) { return fmt::format("listening:{}", v.text); },
                        [](const ui::view::Finalizing&) { return std::string("finalizing"); },
                        [](const ui::view::Done&) { return std::string("done"); },
                        [](const ui::view::Error& v) { return fmt::format("error:{}", v.code); },
                    },
                    view);
}

const char* kind_name(TimerKind kind) {
  switch (kind) {
    case TimerKind::max_length: return "MaxLength";
    case TimerKind::silence: return "Silence";
    case TimerKind::result_view: return "ResultView";
    case TimerKind::tail: return "Tail";
  }
  return "?";
}

// Effects as short texts, so a table of expectations reads like the flow.
std::string describe(const SessionEffect& effect) {
  // Rows compare just what is printed here; a field left out of the text can change without a test
  // noticing.
  return std::visit(
      util::Overloaded{
          [](const effect::StartEngine&) { return std::string("StartEngine"); },
          [](const effect::StopEngine&) { return std::string("StopEngine"); },
          [](const effect::CancelEngine&) { return std::string("CancelEngine"); },
          [](const effect::Inject& e) { return fmt::format("Inject({})", e.text); },
          [](const effect::OpenAiPanel& e) {
            return fmt::format("OpenAiPanel({},{},{})", e.draft.text, e.draft.words, e.draft.duration_ms);
          },
          [](const effect::Done& e) { return fmt::format("Done({},{},{})", e.text, e.words, e.duration_ms); },
          [](const effect::ShowOverlay& e) { return fmt::format("Show({})", describe(e.view)); },
          [](const effect::HideOverlay&) { return std::string("Hide"); },
          [](const effect::SetEscapeCancel& e) { return fmt::format("EscapeCancel({})", e.on); },
          [](const effect::StartTimer& e) { return fmt::format("Timer({},{},{})", kind_name(e.kind), e.id, e.ms); },
      },
      effect);
}

SessionInput speech_in(speech::SessionEvent e) { return input::Speech{std::move(e)}; }
SessionInput timer(std::uint64_t id, TimerKind kind) { return input::Timer{id, kind}; }
// The flag picks the shortcut: false gives a basic take, whose text is injected, and true an AI
// take, whose text opens the AI panel. In hold mode the shortcut that began a take is the one
// whose release ends it.
const SessionInput down{input::ShortcutDown{false}};
const SessionInput up{input::ShortcutUp{false}};
const SessionInput ai_down{input::ShortcutDown{true}};
const SessionInput ai_up{input::ShortcutUp{true}};
const SessionInput audio{input::Speech{ev::AudioStart{}}};
const SessionInput end{input::Speech{ev::End{}}};
SessionInput partial(std::string t) { return speech_in(ev::Partial{std::move(t)}); }
SessionInput final_(std::string t) { return speech_in(ev::Final{std::move(t), std::nullopt}); }

struct Step {
  SessionInput input;
  Effects expect;
  State state;
  // A duration is the time of the engine's end less the time of the press, so with this default on
  // both it is 0.
  std::uint64_t now_ms = 1000;
  // What the gate says at this step. It counts where a dictation would start; empty lets it
  // through.
  std::optional<std::string> refusal = std::nullopt;
};

class Session : public ::testing::Test {
 protected:
  void run(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      Effects got;
      for (const auto& e : session_step(core_, s.input, s.refusal, s.now_ms)) got.push_back(describe(e));
      EXPECT_EQ(got, s.expect) << "step " << i + 1;
      EXPECT_EQ(core_.state, s.state) << "step " << i + 1;
    }
  }
  // Changes the current core, so call it after replacing core_ and before the first step.
  void configure(std::uint64_t tail_ms, bool toggle = false) {
    core_.config.tail_ms = tail_ms;
    core_.config.toggle = toggle;
  }

  SessionCore core_ = fresh_core();
};

TEST_F(Session, HoldDictationWithTail) {
  // With a tail, the release shows finalizing at once, but the engine is stopped when timer 2
  // fires. The final replaces the partial "сайн" and, as the listening view is over, changes the
  // text without an effect. The duration runs from the press at 1000 to the engine's end at 4500,
  // so 3500 ms; the paste adds nothing. Timer 1 fires last, in idle, and is ignored.
  configure(600);
  run({
      {down,
       {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,1,600000)"},
       State::starting,
       1000},
      {audio, {"Show(listening:)"}, State::listening},
      {partial("сайн"), {"Show(listening:Сайн)"}, State::listening},
      {up, {"Show(finalizing)", "Timer(Tail,2,600)"}, State::tail},
      {timer(2, TimerKind::tail), {"StopEngine"}, State::finalizing},
      {final_("сайн байна уу"), {}, State::finalizing},
      {end, {"EscapeCancel(false)", "Inject(Сайн байна уу.)"}, State::injecting, 4500},
      {input::Injected{injector::InjectOutcome::done},
       {"Done(Сайн байна уу.,3,3500)", "EscapeCancel(false)", "Show(done)", "Timer(ResultView,3,600)"},
       State::showing_result},
      {timer(3, TimerKind::result_view), {"Hide"}, State::idle},
      {timer(1, TimerKind::max_length), {}, State::idle},
  });
}

TEST_F(Session, HoldWithoutTailStopsAtOnce) {
  // Without a tail the release stops the engine itself, before the view changes. After that
  // another release, a press and even the take's own maximum-length timer do nothing, so the
  // engine is stopped once.
  run({
      {down, {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,1,600000)"}, State::starting},
      {ai_up, {}, State::starting},  // the other shortcut is ignored
      {up, {"StopEngine", "Show(finalizing)"}, State::finalizing},
      {up, {}, State::finalizing},
      {down, {}, State::finalizing},
      {timer(1, TimerKind::max_length), {}, State::finalizing},
  });
}

TEST_F(Session, StaleTimersAreIgnored) {
  configure(600);
  // An id is not used again by a later take: the first has timers 1 and 2, the second 3 and 4. In
  // the second tail, 2 and 1 therefore do nothing, though their kinds fit. Timer 3 is current and
  // the maximum length still holds during the tail, so it stops the engine; tail timer 4 then
  // finds nothing left to stop.
  run({
      {down, {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,1,600000)"}, State::starting},
      {up, {"Show(finalizing)", "Timer(Tail,2,600)"}, State::tail},
      {input::Cancel{}, {"CancelEngine", "Hide", "EscapeCancel(false)"}, State::cancelled},
      {timer(2, TimerKind::tail), {}, State::cancelled},
      {down, {}, State::cancelled},  // a new start waits for the engine's end
      {up, {}, State::cancelled},    // and is forgotten when let go before it
      {end, {}, State::idle},
      {down, {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,3,600000)"}, State::starting},
      {up, {"Show(finalizing)", "Timer(Tail,4,600)"}, State::tail},
      {timer(2, TimerKind::tail), {}, State::tail},
      {timer(1, TimerKind::max_length), {}, State::tail},
      {timer(3, TimerKind::max_length), {"StopEngine", "Show(finalizing)"}, State::finalizing},
      {timer(4, TimerKind::tail), {}, State::finalizing},
  });
}

TEST_F(Session, ToggleModeAndSilence) {
  // While listening in toggle mode, speech arms a new silence timer with the next id, which makes
  // the one before stale: 4 is ignored once the final has armed 5. Before audio starts, a partial
  // arms a timer that cannot stop the take, and Speaking arms none. The audio start then arms its
  // own, id 3.
  configure(0, true);
  run({
      {down, {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,1,600000)"}, State::starting},
      {speech_in(ev::Speaking{}), {}, State::starting},
      {partial("a"), {"Show(listening:A)", "Timer(Silence,2,5000)"}, State::starting},
      {timer(2, TimerKind::silence), {}, State::starting},  // counts, but not before audio
      {audio, {"Show(listening:)", "Timer(Silence,3,5000)"}, State::listening},
      {timer(2, TimerKind::silence), {}, State::listening},
      {speech_in(ev::Speaking{}), {"Timer(Silence,4,5000)"}, State::listening},
      {final_("a b"), {"Show(listening:A b)", "Timer(Silence,5,5000)"}, State::listening},
      {timer(4, TimerKind::silence), {}, State::listening},
      {timer(5, TimerKind::silence), {"StopEngine", "Show(finalizing)"}, State::finalizing},
  });
}

TEST_F(Session, ToggleSecondPressStopsAndUpIsIgnored) {
  // The shortcut that began the take has to be pressed again; its release and a press of the other
  // one are ignored. The second press goes through the tail as a release does in hold mode. An AI
  // take skips injecting: the end hides the overlay, opens the panel and goes straight to idle,
  // with 1000 - 10 = 990 ms.
  configure(300, true);
  run({
      {ai_down,
       {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,1,600000)"},
       State::starting,
       10},
      {ai_up, {}, State::starting},
      {down, {}, State::starting},
      {audio, {"Show(listening:)", "Timer(Silence,2,5000)"}, State::listening},
      {ai_down, {"Show(finalizing)", "Timer(Tail,3,300)"}, State::tail},
      {timer(2, TimerKind::silence), {}, State::tail},
      {timer(3, TimerKind::tail), {"StopEngine"}, State::finalizing},
      {final_("тийм"), {}, State::finalizing},
      {end, {"EscapeCancel(false)", "Hide", "OpenAiPanel(Тийм.,1,990)"}, State::idle, 1000},
  });
}

TEST_F(Session, GateRefusalShowsItsCode) {
  // A refusal starts no engine and no maximum-length timer, so the result view gets id 1. A press
  // while it shows begins anew, with no refusal this time, and the view's old timer must not hide
  // the new take.
  run({
      {down,
       {"EscapeCancel(false)", "Show(error:signed-out)", "Timer(ResultView,1,3500)"},
       State::showing_result,
       1000,
       "signed-out"},
      {down, {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,2,600000)"}, State::starting},
      {timer(1, TimerKind::result_view), {}, State::starting},
  });
}

TEST_F(Session, InsertionOutcomes) {
  struct Case {
    injector::InjectOutcome outcome;
    Effects expect;
  };
  // Done comes first and is the same for the three outcomes, so the text is saved even if the
  // paste failed. A failed paste shows its code for 3500 ms, a good one shows done for 600.
  const Case cases[] = {
      {injector::InjectOutcome::blocked,
       {"Done(Ok.,1,0)", "EscapeCancel(false)", "Show(error:inject-blocked)", "Timer(ResultView,2,3500)"}},
      {injector::InjectOutcome::accessibility_missing,
       {"Done(Ok.,1,0)", "EscapeCancel(false)", "Show(error:accessibility-missing)", "Timer(ResultView,2,3500)"}},
      {injector::InjectOutcome::done,
       {"Done(Ok.,1,0)", "EscapeCancel(false)", "Show(done)", "Timer(ResultView,2,600)"}},
  };
  for (const auto& c : cases) {
    core_ = fresh_core();
    run({
        {down,
         {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,1,600000)"},
         State::starting},
        {up, {"StopEngine", "Show(finalizing)"}, State::finalizing},
        {final_("ok"), {}, State::finalizing},
        {end, {"EscapeCancel(false)", "Inject(Ok.)"}, State::injecting},
        {down, {}, State::injecting},
        {input::Injected{c.outcome}, c.expect, State::showing_result},
        {input::Injected{c.outcome}, {}, State::showing_result},
    });
  }
}

TEST_F(Session, EmptyResults) {
  struct Case {
    std::vector<SessionInput> speech;
    bool ai;
    Effects expect;
  };
  // What decides is whether a final holds more than white space, and the no-break space U+00A0
  // counts as white. If none does, the last reported error is shown, or no-speech when there was
  // none: network followed by rate_limited gives rate-limited. If one does, errors are dropped and
  // a later partial is kept, as in "Тийм үгүй.".
  const Case cases[] = {
      {{final_(" \t"), final_("\u00A0")},
       false,
       {"EscapeCancel(false)", "Show(error:no-speech)", "Timer(ResultView,2,3500)"}},
      {{final_(" "), speech_in(ev::Error{speech::SpeechErrorKind::network})},
       false,
       {"EscapeCancel(false)", "Show(error:network)", "Timer(ResultView,2,3500)"}},
      {{speech_in(ev::Error{speech::SpeechErrorKind::network}),
        speech_in(ev::Error{speech::SpeechErrorKind::rate_limited})},
       true,
       {"EscapeCancel(false)", "Show(error:rate-limited)", "Timer(ResultView,2,3500)"}},
      {{}, true, {"EscapeCancel(false)", "Show(error:no-speech)", "Timer(ResultView,2,3500)"}},
      // A reported error is ignored once there is text.
      {{speech_in(ev::Error{speech::SpeechErrorKind::network}), final_("тийм")},
       false,
       {"EscapeCancel(false)", "Inject(Тийм.)"}},
      {{final_("тийм"), partial("үгүй"), speech_in(ev::Error{speech::SpeechErrorKind::network})},
       false,
       {"EscapeCancel(false)", "Inject(Тийм үгүй.)"}},
      // An error with no final: the preview still held is not inserted.
      {{partial("сайн"), speech_in(ev::Error{speech::SpeechErrorKind::mic_permission_missing})},
       false,
       {"EscapeCancel(false)", "Show(error:mic-permission-missing)", "Timer(ResultView,2,3500)"}},
      {{partial("сайн"), speech_in(ev::Error{speech::SpeechErrorKind::network})},
       true,
       {"EscapeCancel(false)", "Show(error:network)", "Timer(ResultView,2,3500)"}},
  };
  for (const auto& c : cases) {
    core_ = fresh_core();
    session_step(core_, c.ai ? ai_down : down, std::nullopt, 0);
    session_step(core_, c.ai ? ai_up : up, std::nullopt, 0);
    for (const auto& in : c.speech) EXPECT_TRUE(session_step(core_, in, std::nullopt, 0).empty());
    Effects got;
    for (const auto& e : session_step(core_, end, std::nullopt, 0)) got.push_back(describe(e));
    EXPECT_EQ(got, c.expect);
  }
}

TEST_F(Session, TextKeepsPartialsAndClockSetBackGivesZeroDuration) {
  core_.config.capitalize_first = false;
  core_.config.trailing_period = false;
  // A partial replaces the one before it, while a final is kept: after "нэг", "хоёр" gives way to
  // "гурав" and that to "гурав дөрөв". An empty partial clears the preview. The partial still held
  // at the end is joined to the final, which gives three words. The end at 40000 lies before the
  // press at 50000, and the duration is held at 0 instead of wrapping round.
  run({
      {down,
       {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,1,600000)"},
       State::starting,
       50000},
      {audio, {"Show(listening:)"}, State::listening},
      {final_("нэг"), {"Show(listening:нэг)"}, State::listening},
      {partial("хоёр"), {"Show(listening:нэг хоёр)"}, State::listening},
      {audio, {"Show(listening:нэг)"}, State::listening},  // this one view leaves the partial out
      {partial(""), {"Show(listening:нэг)"}, State::listening},
      {partial("гурав"), {"Show(listening:нэг гурав)"}, State::listening},
      {up, {"StopEngine", "Show(finalizing)"}, State::finalizing},
      {partial("гурав дөрөв"), {}, State::finalizing},
      {end, {"EscapeCancel(false)", "Inject(нэг гурав дөрөв)"}, State::injecting, 40000},
      {input::Injected{injector::InjectOutcome::done},
       {"Done(нэг гурав дөрөв,3,0)", "EscapeCancel(false)", "Show(done)", "Timer(ResultView,2,600)"},
       State::showing_result},
  });
}

TEST_F(Session, EngineUnavailableOnlyWhileStarting) {
  // In idle and after a cancel the message is ignored; after a cancel the core goes on waiting for
  // the engine's end. While starting it fails the take, and then neither a late end nor a cancel
  // touches the error view.
  run({
      {input::EngineUnavailable{}, {}, State::idle},
      {down, {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,1,600000)"}, State::starting},
      {input::Cancel{}, {"CancelEngine", "Hide", "EscapeCancel(false)"}, State::cancelled},
      {input::EngineUnavailable{}, {}, State::cancelled},
      {end, {}, State::idle},
      {down, {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,2,600000)"}, State::starting},
      {input::EngineUnavailable{},
       {"EscapeCancel(false)", "Show(error:engine-unavailable)", "Timer(ResultView,3,3500)"},
       State::showing_result},
      {end, {}, State::showing_result},
      {input::Cancel{}, {}, State::showing_result},
  });
}

TEST_F(Session, PressDuringResultStartsTheNextDictation) {
  // The press need not wait for the error view to time out; timer 2 belongs to that view and must
  // not hide the new take. Level and engine events bring no effects here and leave the state
  // alone.
  run({
      {down, {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,1,600000)"}, State::starting},
      {up, {"StopEngine", "Show(finalizing)"}, State::finalizing},
      {end, {"EscapeCancel(false)", "Show(error:no-speech)", "Timer(ResultView,2,3500)"}, State::showing_result},
      {ai_down,
       {"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,3,600000)"},
       State::starting},
      {timer(2, TimerKind::result_view), {}, State::starting},
      {speech_in(ev::Level{0.5f}), {}, State::starting},
      {speech_in(ev::Engine{speech::EngineName::google_cloud, std::nullopt}), {}, State::starting},
  });
  EXPECT_TRUE(core_.ai);
}

// Ctrl, Alt, a pause, then A: the modifiers alone start a basic take, the A
// cancels it and presses the AI chord, which starts once the engine has ended.
TEST_F(Session, APressWhileCancelledStartsAfterTheEngineEnds) {
  // Timer 2 here and 1 in basic_start, because the cancelled take has used up id 1 on the same
  // core.
  const Effects ai_start{"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,2,600000)"};
  const Effects cancel{"CancelEngine", "Hide", "EscapeCancel(false)"};
  const Effects basic_start{"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,1,600000)"};
  struct Case {
    const char* name;
    bool toggle;
    std::vector<Step> steps;
  };
  // A press while cancelled is remembered, not acted on, because the engine has yet to end. The
  // end is what starts it, so the gate's refusal is given on that row. In hold mode a release
  // takes the press back; in toggle mode, where releases do not count, a second press does.
  const std::vector<Case> cases{
      {"hold: the chord held until the end starts",
       false,
       {{down, basic_start, State::starting},
        {input::Cancel{}, cancel, State::cancelled},
        {ai_down, {}, State::cancelled},
        {end, ai_start, State::starting},
        {ai_up, {"StopEngine", "Show(finalizing)"}, State::finalizing}}},
      {"hold: let go before the end, nothing starts",
       false,
       {{down, basic_start, State::starting},
        {input::Cancel{}, cancel, State::cancelled},
        {ai_down, {}, State::cancelled},
        {ai_up, {}, State::cancelled},
        {end, {}, State::idle}}},
      {"toggle: pressed twice before the end, nothing starts",
       true,
       {{down, basic_start, State::starting},
        {input::Cancel{}, cancel, State::cancelled},
        {ai_down, {}, State::cancelled},
        {ai_down, {}, State::cancelled},
        {end, {}, State::idle}}},
      {"Escape before the end forgets the press",
       false,
       {{down, basic_start, State::starting},
        {input::Cancel{}, cancel, State::cancelled},
        {ai_down, {}, State::cancelled},
        {input::Cancel{}, {}, State::cancelled},
        {end, {}, State::idle}}},
      {"the gate still decides",
       false,
       {{down, basic_start, State::starting},
        {input::Cancel{}, cancel, State::cancelled},
        {ai_down, {}, State::cancelled},
        {end,
         {"EscapeCancel(false)", "Show(error:signed-out)", "Timer(ResultView,2,3500)"},
         State::showing_result,
         1000,
         "signed-out"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core_ = fresh_core();
    configure(0, c.toggle);
    run(c.steps);
  }
}

// A quit lets the dictation under way end as its stop would: the recording
// stops at once (the rest of a tail too), recognition finishes, and the text
// is handed on ahead of its paste, which the exit may cut short; nothing
// starts after it. What is left of it is what the quit waits for.
TEST_F(Session, AQuitEndsTheDictationUnderWayAndStartsNoOther) {
  const SessionInput quit{input::Quit{}};
  const Effects start{"StartEngine", "Show(starting)", "EscapeCancel(true)", "Timer(MaxLength,1,600000)"};
  // The empty progress goes with idle, cancelled and a result on show, when a quit has nothing to
  // wait for. The recording stage spans starting, listening and the tail. The flag beside the
  // stage is true for an AI take.
  const DictationProgress none{};
  const DictationProgress recording{DictationStage::recording, false};
  const DictationProgress recognition{DictationStage::recognition, false};
  const DictationProgress paste{DictationStage::paste, false};
  struct Case {
    const char* name;
    std::uint64_t tail_ms;
    bool toggle;
    std::vector<std::pair<Step, DictationProgress>> steps;
  };
  // Done goes out once for an inserted text. With the quit before the end it comes ahead of
  // Inject; with the quit during the paste it comes at the quit itself. Injected then shows its
  // result without a second Done, even when the paste was blocked. A press after the quit is
  // ignored, both while the result shows and in idle.
  const std::vector<Case> cases{
      {"in the tail",
       600,
       false,
       {{{down, start, State::starting}, recording},
        {{audio, {"Show(listening:)"}, State::listening}, recording},
        {{final_("сайн байна уу"), {"Show(listening:Сайн байна уу)"}, State::listening}, recording},
        {{up, {"Show(finalizing)", "Timer(Tail,2,600)"}, State::tail}, recording},
        {{quit, {"StopEngine", "Show(finalizing)"}, State::finalizing}, recognition},
        {{timer(2, TimerKind::tail), {}, State::finalizing}, recognition},
        {{end,
          {"EscapeCancel(false)", "Done(Сайн байна уу.,3,2000)", "Inject(Сайн байна уу.)"},
          State::injecting,
          3000},
         paste},
        {{input::Injected{injector::InjectOutcome::done},
          {"EscapeCancel(false)", "Show(done)", "Timer(ResultView,3,600)"},
          State::showing_result},
         none},
        {{down, {}, State::showing_result}, none},
        {{timer(3, TimerKind::result_view), {"Hide"}, State::idle}, none},
        {{down, {}, State::idle}, none}}},
      {"toggle, while listening",
       0,
       true,
       {{{down, start, State::starting}, recording},
        {{audio, {"Show(listening:)", "Timer(Silence,2,5000)"}, State::listening}, recording},
        {{quit, {"StopEngine", "Show(finalizing)"}, State::finalizing}, recognition},
        {{end, {"EscapeCancel(false)", "Show(error:no-speech)", "Timer(ResultView,3,3500)"}, State::showing_result},
         none}}},
      {"during the paste",
       0,
       false,
       {{{down, start, State::starting}, recording},
        {{final_("ok"), {"Show(listening:Ok)"}, State::starting}, recording},
        {{up, {"StopEngine", "Show(finalizing)"}, State::finalizing}, recognition},
        {{end, {"EscapeCancel(false)", "Inject(Ok.)"}, State::injecting}, paste},
        {{quit, {"Done(Ok.,1,0)"}, State::injecting}, paste},
        {{input::Injected{injector::InjectOutcome::blocked},
          {"EscapeCancel(false)", "Show(error:inject-blocked)", "Timer(ResultView,2,3500)"},
          State::showing_result},
         none}}},
      {"an AI take, then cancelled",
       0,
       false,
       {{{ai_down, start, State::starting}, {DictationStage::recording, true}},
        {{input::Cancel{}, {"CancelEngine", "Hide", "EscapeCancel(false)"}, State::cancelled}, none},
        {{quit, {}, State::cancelled}, none},
        {{end, {}, State::idle}, none}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core_ = fresh_core();
    configure(c.tail_ms, c.toggle);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // One step at a time, so that the progress can be checked after each; core_ carries over
      // between the calls. run counts from 1 in each call, so the real position is given below.
      run({c.steps[i].first});
      EXPECT_EQ(dictation_progress(core_), c.steps[i].second) << "step " << i + 1;
    }
  }
}

}  // namespace
}  // namespace tv::session
