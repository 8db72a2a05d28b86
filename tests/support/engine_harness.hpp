#pragma once
// Drives a speech engine as its consumer would, for the engine tests.

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "speech/direct/config.hpp"
#include "speech/engine.hpp"
#include "support/fake_mic_input.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tv::speech::test {

// `seconds` of a loud 440 Hz tone at `rate`, mono.
inline std::vector<float> tone(double seconds, uint32_t rate, float amplitude = 0.5F) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = amplitude *
             static_cast<float>(std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(i) / rate));
  }
  return out;
}

// Plays `samples` at 48 kHz in 10 ms chunks every `interval`.
inline mic::FakeScript playing(std::vector<float> samples,
                               std::chrono::milliseconds interval = std::chrono::milliseconds(5)) {
  mic::FakeScript script;
  script.audio = {.interleaved = std::move(samples), .channels = 1, .rate = 48000};
  script.chunk_frames = 480;
  script.interval = interval;
  return script;
}

// The one-shot recogniser at `endpoint` with short pauses, for tests.
inline direct::RecognizerSettings test_recognizer(std::string endpoint, std::string key = "k") {
  using namespace std::chrono_literals;
  return {.endpoint = std::move(endpoint),
          .key = std::move(key),
          .client = "chromium",
          .request_timeout = 5000ms,
          .retry_pause = 10ms,
          .empty_retries = 1,
          .key_from_env = false};
}

template <class T>
bool is(const SessionEvent& event) {
  return std::holds_alternative<T>(event);
}

struct Consumer {
  std::vector<SessionEvent> events;

  // Reads events until `end`; `on_event` may send control messages. Gives up
  // after `limit`.
  runtime::Task<void> read(runtime::Receiver<SessionEvent>& rx, std::function<void(const SessionEvent&)> on_event,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    auto body = [&]() -> runtime::Task<void> {
      while (auto event = co_await rx.recv()) {
        events.push_back(*event);
        if (on_event) on_event(*event);
        if (is<event::End>(*event)) co_return;
      }
    };
    runtime::Task<void> reading = body();
    co_await runtime::with_timeout(limit, std::move(reading));
  }

  template <class T>
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& e : events) n += is<T>(e) ? 1 : 0;
    return n;
  }

  // The events other than level and speaking, in order.
  std::vector<SessionEvent> significant() const {
    std::vector<SessionEvent> out;
    for (const auto& e : events) {
      if (!is<event::Level>(e) && !is<event::Speaking>(e)) out.push_back(e);
    }
    return out;
  }
};

}  // namespace tv::speech::test
