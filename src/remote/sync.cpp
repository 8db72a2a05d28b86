#include "remote/sync.hpp"

#include "log/log.hpp"
#include "settings/speech_language.hpp"

#include <algorithm>

namespace tv::remote {
namespace {

const log::Target logger{"taviren_voice_lib::remote"};

constexpr std::uint64_t max_tail_ms = 2000;

bool is_operation_name(std::string_view name) {
  return !name.empty() && name.size() <= 40 &&
         std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

net::HttpRequest patch_preferences(const api::ApiClient& api, const Preferences& body) {
  return api::json_request("PATCH", api.url("/users/me/preferences"), preferences_to_json(body));
}

net::HttpRequest get_preferences(const api::ApiClient& api) {
  net::HttpRequest request;
  request.url = api.url("/users/me/preferences");
  return request;
}

}  // namespace

settings::Settings settings_with_synced(settings::Settings s, const Preferences& p) {
  if (p.language && settings::speech_language(*p.language) == *p.language) s.language = *p.language;
  if (p.activation) s.activation = *p.activation;
  if (p.capitalize_first) s.capitalize_first = *p.capitalize_first;
  if (p.trailing_period) s.trailing_period = *p.trailing_period;
  if (p.tail_ms) s.tail_ms = std::min(*p.tail_ms, max_tail_ms);
  if (p.ai_tone && (*p.ai_tone == "formal" || *p.ai_tone == "casual")) s.ai_tone = *p.ai_tone;
  if (p.last_ai_operation && is_operation_name(*p.last_ai_operation)) s.last_ai_operation = *p.last_ai_operation;
  if (p.product_analytics) s.product_analytics = *p.product_analytics;
  return s;
}

std::expected<PreferencesReply, api::ApiError> read_preferences_reply(const api::ApiReply& reply) {
  if (!reply) return std::unexpected(reply.error());
  if (!*reply) return std::unexpected(api::ApiError::unreachable());
  auto read = preferences_reply_from_json(**reply);
  if (!read) return std::unexpected(api::ApiError::unreachable());
  return std::move(*read);
}

runtime::Task<void> sync_preferences(const RemoteEnv& env, PreferencesSyncMode mode) {
  net::HttpRequest request;
  Preferences sent;
  switch (mode) {
    case PreferencesSyncMode::SendPending:
      sent = stored_snapshot(*env.state).pending_preferences;
      if (sent.empty()) co_return;
      request = patch_preferences(env.api, sent);
      break;
    case PreferencesSyncMode::SendAll:
      request = patch_preferences(env.api, preferences_from_settings(env.host.current_settings()));
      break;
    case PreferencesSyncMode::Fetch: request = get_preferences(env.api); break;
    case PreferencesSyncMode::Nothing: co_return;
  }

  std::optional<api::ApiReply> answered = co_await env.host.send_if_online(std::move(request));
  if (!answered) co_return;
  auto reply = read_preferences_reply(*answered);
  if (!reply) {
    if (mode == PreferencesSyncMode::SendPending && reply.error().is_status(400)) {
      // The service will never take them: dropped for good.
      env.state->update_stored([](Stored& stored) { stored.pending_preferences = {}; });
    } else {
      logger.debug("preferences sync postponed", log::err(error_text(reply.error())));
    }
    co_return;
  }

  if (mode == PreferencesSyncMode::SendPending) {
    // Changes made while the request was out stay pending.
    env.state->update_stored([&](Stored& stored) {
      if (stored.pending_preferences == sent) stored.pending_preferences = {};
    });
  }
  co_await env.host.apply_synced_preferences(reply->preferences);
  // Recorded also when nothing changed or the settings could not be saved.
  env.state->update_stored([&](Stored& stored) { stored.preferences_rev = reply->rev; });
}

}  // namespace tv::remote
