#pragma once
// "speech_test_start" and "speech_test_stop": the Home page's press-and-hold
// try-out of recognition. It always uses the direct engine, inserts nothing,
// and reports every engine event as "session://event" and the assembled text
// as "session://final", each naming its test. A test that is never stopped
// stops itself.

#include "events/emitter.hpp"
#include "json/read.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "speech/direct/config.hpp"
#include "speech/mic/capture.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tv::commands {

struct SpeechTestParts {
  // False only when nobody is signed in; an offline sign-in passes.
  std::function<bool()> signed_in;
  // The recognition language of the settings ("mn-MN" when they cannot be read).
  std::function<std::string()> language;
  // What the direct engine of each test runs on.
  speech::mic::MicOpener mic;
  std::shared_ptr<const runtime::Clock> clock;
  runtime::Executor executor;
  std::shared_ptr<events::Emitter> emitter;
  // When a test that was never stopped stops itself.
  std::chrono::milliseconds limit{60000};
};

// Starts a test on a direct engine over the configuration of `state`; an
// earlier one still registered is cancelled (it ends without recognition).
// Resolves with {"test": id} once the engine runs, the id that every
// "session://event" and "session://final" of this test carries as "test";
// rejects with "signed-out" (no microphone is opened) or "engine-unavailable".
runtime::Task<std::expected<json::Json, std::string>> speech_test_start(
    std::shared_ptr<speech::direct::SpeechState> state, SpeechTestParts parts);

// Stops the registered test, which then recognises its take. Without one it
// does nothing. Always null.
json::Json speech_test_stop(speech::direct::SpeechState& state);

}  // namespace tv::commands
