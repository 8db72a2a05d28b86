#include "commands/speech/speech_test.hpp"

#include "config/events.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "session/transcript.hpp"
#include "speech/direct/engine.hpp"

#include <boost/asio/this_coro.hpp>

#include <vector>

namespace tv::commands {
namespace {

using speech::direct::RunningTest;
using speech::direct::SpeechState;

// Takes the registered sender out of the slot when `only_id` is none or
// names the registered test, and sends it `message`.
void signal_test(SpeechState& state, std::optional<uint64_t> only_id, speech::EngineControl message) {
  std::lock_guard lock(state.test_mutex);
  if (!state.test_slot || (only_id && state.test_slot->id != *only_id)) return;
  state.test_slot->control.send(message);
  state.test_slot.reset();
}

// The id keeps an old limit from stopping a newer test.
runtime::Task<void> run_test_limit(std::weak_ptr<SpeechState> state, uint64_t id, std::chrono::milliseconds limit) {
  co_await runtime::sleep(limit);
  if (std::shared_ptr<SpeechState> held = state.lock()) {
    signal_test(*held, id, speech::EngineControl::stop);
  }
}

// Every payload names its test: the page may see a test's events, its end
// included, before the reply that tells it which test it started.
runtime::Task<void> forward_test_events(std::shared_ptr<events::Emitter> emitter, speech::EventReceiver events,
                                        uint64_t id) {
  std::vector<std::string> finals;
  for (;;) {
    std::optional<speech::SessionEvent> next = co_await events.recv();
    if (!next) co_return;
    if (auto* final_text = std::get_if<speech::event::Final>(&*next)) {
      finals.push_back(final_text->text);
    } else if (std::holds_alternative<speech::event::End>(*next)) {
      json::Json result;
      result["text"] = session::assemble_transcript(finals, true, false);
      result["test"] = id;
      emitter->emit(config::events::session_final, result);
    }
    json::Json event = speech::session_event_json(*next);
    event["test"] = id;
    emitter->emit(config::events::session_event, event);
  }
}

}  // namespace

runtime::Task<std::expected<json::Json, std::string>> speech_test_start(std::shared_ptr<SpeechState> state,
                                                                        SpeechTestParts parts) {
  if (!parts.signed_in()) co_return std::unexpected(std::string("signed-out"));
  std::pair<speech::EventSender, speech::EventReceiver> channel = speech::session_event_channel();
  std::string language = parts.language();
  auto engine = std::make_shared<speech::direct::DirectEngine>(state->direct, parts.mic, parts.executor,
                                                               parts.clock);
  std::optional<speech::ControlSender> control = co_await engine->start(std::move(language),
                                                                        std::move(channel.first));
  if (!control) co_return std::unexpected(std::string("engine-unavailable"));

  const uint64_t id = state->next_test_id.fetch_add(1);
  {
    std::lock_guard lock(state->test_mutex);
    if (state->test_slot) state->test_slot->control.send(speech::EngineControl::cancel);
    // Replacing the slot drops the earlier sender.
    state->test_slot = RunningTest{.id = id, .control = std::move(*control)};
  }
  runtime::spawn(parts.executor, run_test_limit(state, id, parts.limit), "speech test limit");
  runtime::spawn(parts.executor, forward_test_events(parts.emitter, std::move(channel.second), id),
                 "speech test events");
  json::Json reply;
  reply["test"] = id;
  co_return reply;
}

json::Json speech_test_stop(SpeechState& state) {
  signal_test(state, std::nullopt, speech::EngineControl::stop);
  return nullptr;
}

}  // namespace tv::commands
