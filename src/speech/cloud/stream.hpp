#pragma once
// One streaming attempt of one dictation: a task that speaks the service's
// protocol over a WebSocket, fed audio through one channel and reporting
// through another. Dropping the handle abandons the attempt.

#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "speech/session_event.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tv::speech::cloud {

struct AudioSamples {
  std::vector<int16_t> samples;  // 16 kHz mono, in capture order
};
struct AudioFinish {};
using CloudAudio = std::variant<AudioSamples, AudioFinish>;

namespace cloud_event {
struct Ready {};
struct Partial {
  std::string text;
};
struct Final {
  std::string text;
};
struct End {};
struct Failed {
  CloudFailure reason;
};
}  // namespace cloud_event
using CloudEvent =
    std::variant<cloud_event::Ready, cloud_event::Partial, cloud_event::Final, cloud_event::End, cloud_event::Failed>;

struct CloudStream {
  runtime::UnboundedSender<CloudAudio> audio;
  runtime::Receiver<CloudEvent> events;
};

struct CloudStreamRequest {
  std::string url;
  std::string token;
  std::string user_agent;
  std::optional<std::string> installation_id;
  std::string language;
};

struct CloudStreamOptions {
  // Once the consumer has gone, how long a write under way, "cancel" and the
  // Close frame may take before the socket is closed; also the bound of the
  // Close frame after "end" or "error". A peer that stops reading must not
  // keep the task and its socket alive.
  std::chrono::milliseconds close_bound{500};
};

// Starts the attempt's task and returns its handle at once.
CloudStream spawn_cloud_stream(const runtime::Executor& executor, CloudStreamRequest request,
                               CloudStreamOptions options = {});

// The next event in posting order; none once the task has ended and every
// event was taken.
runtime::Task<std::optional<CloudEvent>> next_cloud_event(CloudStream& stream);

// Posts Failed with the reason; a consumer that is gone is ignored.
void post_cloud_status(const runtime::UnboundedSender<CloudEvent>& events, CloudFailure reason);

// The service's error code, byte for byte; anything else is "upstream".
CloudFailure cloud_failure_from_code(std::string_view code);

}  // namespace tv::speech::cloud
