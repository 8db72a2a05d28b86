#pragma once
// The engine of every dictation: streams to the service's recogniser when it
// may, and falls back to the one-shot recogniser on the whole take when the
// stream is not used or does not deliver. The two results are never merged.

#include "runtime/clock.hpp"
#include "speech/cloud/stream.hpp"
#include "speech/engine.hpp"
#include "speech/hybrid/cloud_speech_state.hpp"
#include "speech/mic/capture.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tv::speech::hybrid {

using RecognizerFactory = std::function<std::shared_ptr<Recognizer>()>;

struct HybridDurations {
  std::chrono::milliseconds no_audio{3000};
  std::chrono::milliseconds connect{1500};     // from start until "ready"
  std::chrono::milliseconds final_wait{3000};  // for the stream's final text after Stop
  std::chrono::milliseconds drain{5000};       // reading the stream out after its result
  std::chrono::milliseconds cooldown{600000};  // no stream after three transport failures
};

// Fixed for the life of the program; the set-up builds it.
struct HybridParts {
  mic::MicOpener mic;
  RecognizerFactory recognizers;
  std::shared_ptr<CloudAccess> cloud;
  std::optional<std::string> stream_url;  // none: the API base is not the service's
  std::string user_agent;
  std::optional<std::string> installation_id;
  std::shared_ptr<CloudSpeechState> state;
  HybridDurations durations{};
  cloud::CloudStreamOptions stream_options{};
};

class HybridEngine final : public SpeechEngine {
 public:
  HybridEngine(HybridParts setup, runtime::Executor executor, std::shared_ptr<const runtime::Clock> clock);

  // Decides whether the stream is tried, opens it without waiting for the
  // network, starts the dictation's task. Always yields a control sender.
  runtime::Task<std::optional<ControlSender>> start(std::string language, EventSender events) override;

 private:
  std::shared_ptr<const HybridParts> setup_;
  runtime::Executor executor_;
  std::shared_ptr<const runtime::Clock> clock_;
};

}  // namespace tv::speech::hybrid
