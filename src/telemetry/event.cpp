/*
 * Builds analytics events as JSON objects. The two specific builders only gather their own props
 * and pass them to build_event, which adds a fresh id and the timestamp, so two calls with equal
 * input still give two distinct events.
 */
#include "telemetry/event.hpp"

#include "util/time.hpp"
#include "util/uuid.hpp"

#include <algorithm>

namespace tv::telemetry {

nlohmann::json build_event(std::string_view name, nlohmann::json props, std::int64_t now_ms) {
  nlohmann::json event = nlohmann::json::object();
  event["id"] = util::uuid_v7();
  event["name"] = name;
  event["props"] = std::move(props);
  event["ts"] = util::iso_timestamp_from_ms(std::max<std::int64_t>(now_ms, 0));
  return event;
}

nlohmann::json transcription_event(const TranscriptionProps& props, const runtime::Clock& clock) {
  nlohmann::json fields = nlohmann::json::object();
  fields["engine"] = props.engine;
  // Without a fallback the key is left out altogether, not sent as null.
  if (props.fallback) fields["fallback"] = *props.fallback;
  fields["mode"] = props.mode;
  fields["speechMs"] = props.speech_ms;
  fields["words"] = props.words;
  return build_event("transcription", std::move(fields), clock.now_ms());
}

nlohmann::json error_event(std::string_view code, const runtime::Clock& clock) {
  nlohmann::json props = nlohmann::json::object();
  props["code"] = code;
  return build_event("dictation.error", std::move(props), clock.now_ms());
}

}  // namespace tv::telemetry
