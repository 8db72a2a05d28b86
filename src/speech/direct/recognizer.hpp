#pragma once
// The one-shot recogniser: one finished piece of 16 kHz audio to the outside
// speech service over HTTP, with one retry after an empty answer.

#include "runtime/task.hpp"
#include "speech/engine.hpp"
#include "speech/direct/config.hpp"
#include "speech/session_event.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tv::speech::direct {

class DirectRecognizer final : public Recognizer {
 public:
  // A copy of the configuration with the overrides valid now applied.
  explicit DirectRecognizer(const DirectConfig& config);

  runtime::Task<std::expected<std::string, SpeechErrorKind>> recognize(std::string language,
                                                                       std::vector<int16_t> samples) override;

  const RecognizerSettings& settings() const { return settings_; }

 private:
  RecognizerSettings settings_;
  net::HttpClient http_;
};

}  // namespace tv::speech::direct
