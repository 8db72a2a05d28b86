#pragma once
// The direct engine: captures the microphone, reports audio start, level and
// speaking, and on Stop sends the whole take to the one-shot recogniser.

#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "speech/direct/config.hpp"
#include "speech/engine.hpp"
#include "speech/mic/capture.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace tv::speech::direct {

class DirectEngine final : public SpeechEngine {
 public:
  DirectEngine(std::shared_ptr<const DirectConfig> config, mic::MicOpener mic, runtime::Executor executor,
               std::shared_ptr<const runtime::Clock> clock);

  runtime::Task<std::optional<ControlSender>> start(std::string language, EventSender events) override;

 private:
  std::shared_ptr<const DirectConfig> config_;
  mic::MicOpener mic_;
  runtime::Executor executor_;
  std::shared_ptr<const runtime::Clock> clock_;
};

}  // namespace tv::speech::direct
