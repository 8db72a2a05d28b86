#pragma once
// The contract between a dictation (or the speech test) and a recognition
// engine: the consumer makes an event channel, starts the engine with its
// sender and gets a control sender back; the engine reports everything as
// SessionEvent values and sends `end` last, exactly once per start.

#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "speech/session_event.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tv::speech {

// Bounded so that a consumer that stops reading holds the engine back
// instead of losing events.
inline constexpr std::size_t session_event_capacity = 64;

using EventSender = runtime::Sender<SessionEvent>;
using EventReceiver = runtime::Receiver<SessionEvent>;
using ControlSender = runtime::UnboundedSender<EngineControl>;
using ControlReceiver = runtime::Receiver<EngineControl>;

// A new channel for one start.
std::pair<EventSender, EventReceiver> session_event_channel();

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  // None: the engine did not start and sends nothing. Otherwise the sender of
  // the engine's control channel; dropping every control sender counts as Cancel.
  virtual runtime::Task<std::optional<ControlSender>> start(std::string language, EventSender events) = 0;
};

// A one-shot recogniser: 16 kHz mono 16-bit samples in, a text (possibly
// empty: nothing heard) or the kind of failure out. Usable from several tasks.
class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual runtime::Task<std::expected<std::string, SpeechErrorKind>> recognize(
      std::string language, std::vector<std::int16_t> samples) = 0;
};

// How the streaming engine reaches the rest of the application.
class CloudAccess {
 public:
  virtual ~CloudAccess() = default;
  // The signed-in user's access token when one is cached and stays valid at
  // least 10 s longer; otherwise none (a refresh starts in the background).
  // Never waits.
  virtual std::optional<std::string> cached_token() = 0;
  // The usage figures may have changed; cannot fail.
  virtual void usage_changed() = 0;
};

}  // namespace tv::speech
