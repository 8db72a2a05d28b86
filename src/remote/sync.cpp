/*
 * Runs one preference exchange with the account. The mode picks a PATCH or a GET, the host sends
 * it, and either reply is read the same way. On success the pending changes are settled first,
 * then the service's values reach the settings, and last the revision is stored.
 */
#include "remote/sync.hpp"

#include "log/log.hpp"
#include "settings/fields.hpp"

namespace tv::remote {
namespace {

const log::Target logger{"taviren_voice_lib::remote"};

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
  settings::for_each_synced_field([&](const auto& field) {
    // An absent preference leaves the local setting as it was, so a partial reply is enough.
    if (p.*field.synced) s.*field.member = *(p.*field.synced);
  });
  return s;
}

// The call's own error passes through unchanged, while an empty or unreadable body becomes
// unreachable. The caller can therefore tell a 400 from a reply it could not use.
std::expected<PreferencesReply, api::ApiError> read_preferences_reply(const api::ApiReply& reply) {
  if (!reply) return std::unexpected(reply.error());
  if (!*reply) return std::unexpected(api::ApiError::unreachable());
  auto read = preferences_reply_from_json(**reply);
  if (!read) return std::unexpected(api::ApiError::unreachable());
  return std::move(*read);
}

runtime::Task<void> sync_preferences(const RemoteTaskParts& parts, PreferencesSyncMode mode) {
  net::HttpRequest request;
  Preferences sent;
  switch (mode) {
    case PreferencesSyncMode::SendPending:
      // This copy is kept across the request, to be compared later with what is pending then.
      sent = stored_snapshot(*parts.state).pending_preferences;
      if (sent.empty()) co_return;
      request = patch_preferences(parts.api, sent);
      break;
    case PreferencesSyncMode::SendAll:
      request = patch_preferences(parts.api, preferences_from_settings(parts.host.current_settings()));
      break;
    case PreferencesSyncMode::Fetch: request = get_preferences(parts.api); break;
    case PreferencesSyncMode::Nothing: co_return;
  }

  std::optional<api::ApiReply> answered = co_await parts.host.send_if_online(std::move(request));
  if (!answered) co_return;
  auto reply = read_preferences_reply(*answered);
  if (!reply) {
    if (mode == PreferencesSyncMode::SendPending && reply.error().is_status(400)) {
      // The service will never take them: dropped for good.
      parts.state->update_stored([](Stored& stored) { stored.pending_preferences = {}; });
    } else {
      logger.debug("preferences sync postponed", log::err(error_text(reply.error())));
    }
    co_return;
  }

  // The rest applies and the revision is recorded: the members left out are
  // not asked for again until the service's preferences change.
  for (const auto& skipped : reply->skipped) {
    logger.warn("a preference from the service could not be read and is left out", log::kv("field", skipped.field),
                log::err(skipped.message));
  }
  if (mode == PreferencesSyncMode::SendPending) {
    // Changes made while the request was out stay pending.
    parts.state->update_stored([&](Stored& stored) {
      // The record is cleared whole or not at all. If "formal" was sent and the user has since
      // picked "casual", the two differ and the record stays for the next SendPending.
      if (stored.pending_preferences == sent) stored.pending_preferences = {};
    });
  }
  // This comes before the revision is stored: an exception here leaves the old revision in place.
  co_await parts.host.apply_synced_preferences(reply->preferences);
  // Recorded also when nothing changed or the settings could not be saved.
  parts.state->update_stored([&](Stored& stored) { stored.preferences_rev = reply->rev; });
}

}  // namespace tv::remote
