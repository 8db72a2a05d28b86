/*
 * Builds the opening message, sorts the service's text frames into typed messages and cuts samples
 * into binary frames, keeping no state between calls. What it cannot sort becomes nullopt, which
 * the session skips without ending the stream.
 */
#include "speech/cloud/protocol.hpp"

#include "json/read.hpp"
#include "json/write.hpp"
#include "speech/mic/resample.hpp"

namespace tv::speech::cloud {

std::string start_message(std::string_view language) {
  json::Json message;
  message["language"] = std::string(language);
  message["sampleRate"] = 16000;
  message["type"] = "start";
  return json::write(message);
}

std::optional<ServerMessage> read_server_message(std::string_view frame) {
  auto doc = json::parse(frame);
  if (!doc || !doc->value().is_object()) return std::nullopt;
  const auto& object = doc->value();
  // Checked before the type is known, so a doubled "code" refuses even a "ready" message.
  for (const char* key : {"type", "text", "code"}) {
    if (doc->is_duplicate(object, key)) return std::nullopt;
  }
  // The member's text when it is a string.
  auto text_of = [&](const char* key) -> const std::string* {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    // Points into `doc`, so the results below copy the text before `doc` goes.
    return &found->get_ref<const std::string&>();
  };
  const std::string* type = text_of("type");
  if (type == nullptr) return std::nullopt;
  if (*type == "ready") return ServerReady{};
  if (*type == "end") return ServerEnd{};
  if (*type == "partial" || *type == "final") {
    const std::string* text = text_of("text");
    if (text == nullptr) return std::nullopt;
    if (*type == "partial") return ServerPartial{*text};
    return ServerFinal{*text};
  }
  if (*type == "error") {
    // An unknown code still passes; cloud_failure_from_code turns it into `upstream`.
    if (const std::string* code = text_of("code")) return ServerError{*code};
  }
  return std::nullopt;
}

std::vector<std::string> audio_frames(std::span<const int16_t> chunk) {
  std::vector<std::string> frames;
  // Rounds up: 7000 samples give 10199 / 3200 = 3 frames, of 3200, 3200 and 600 samples.
  frames.reserve((chunk.size() + frame_samples - 1) / frame_samples);
  for (std::size_t at = 0; at < chunk.size(); at += frame_samples) {
    const auto part = chunk.subspan(at, std::min(frame_samples, chunk.size() - at));
    frames.push_back(mic::pcm16_le(part));
  }
  return frames;
}

}  // namespace tv::speech::cloud
