/*
 * Answers the usage command by gathering the log's totals and the cloud speech status into one
 * JSON object. The handler captures the checked parts by value, which keeps the shared objects
 * alive for as long as it exists.
 */
#include "commands/usage/usage_commands.hpp"

#include "desktop/command_binder.hpp"
#include "usage/totals.hpp"

namespace tv::commands {
namespace {

json::Json totals_json(const usage::UsageTotals& totals) {
  json::Json out = json::Json::object();
  out["dictations"] = totals.dictations;
  out["words"] = totals.words;
  out["speechSeconds"] = totals.speech_seconds;
  return out;
}

}  // namespace

json::Json usage_state(const usage::UsageLog& usage, const state::Local& local,
                       const speech::hybrid::CloudSpeechState& cloud, std::int32_t local_offset_minutes) {
  // Both totals come from one call with one clock reading, so they refer to the same instant.
  const auto figures = usage::usage_figures(usage, local.clock->now_ms(), local_offset_minutes);
  const auto status = cloud.snapshot().status;
  json::Json reply = json::Json::object();
  reply["today"] = totals_json(figures.today);
  reply["recent"] = totals_json(figures.recent);
  // Writes into the reply it is given, next to the two totals already there.
  api::cloud_stt_status_json(reply, status);
  return reply;
}

std::expected<void, std::string> register_usage_commands(desktop::CommandRouter& router, UsageParts parts) {
  auto required = desktop::require_parts("usage", parts.members());
  if (!required) return required;
  desktop::bind_now(router, "usage_state", {"localOffsetMinutes"}, [parts](std::int32_t local_offset_minutes) {
    return usage_state(*parts.usage, *parts.local, *parts.cloud, local_offset_minutes);
  });
  return {};
}

}  // namespace tv::commands
