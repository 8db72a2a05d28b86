#pragma once
// Two-way synchronisation of the user's preferences with the account: local
// changes wait in "remote.json" until the service takes them; the service's
// preferences come back in every reply and are applied to the settings.

#include "api/client.hpp"
#include "remote/state.hpp"
#include "runtime/task.hpp"

#include <expected>

namespace tv::remote {

enum class PreferencesSyncMode {
  Nothing,
  SendPending,  // the pending local changes
  SendAll,      // every local preference (the service reported revision "0")
  Fetch,        // the account's preferences
};

// One exchange, run on the remote task only. Signed out or offline: nothing.
// A 400 to the pending changes drops them for good; any other failure keeps
// everything for the next signal (DEBUG "preferences sync postponed").
runtime::Task<void> sync_preferences(const RemoteTaskParts& parts, PreferencesSyncMode mode);

// The reply of PATCH or GET "/users/me/preferences" read as a
// PreferencesReply; a 2xx that is not one counts as unreachable. A member of
// its preferences that does not read, or that its rule refuses, costs only
// itself: it is left out with a WARN naming it.
std::expected<PreferencesReply, api::ApiError> read_preferences_reply(const api::ApiReply& reply);

// `settings` with each field present in the service's preferences, which
// their reader has held to the rules of the field list (settings/fields.hpp):
// a language tag only as speech_language gives it back unchanged, tailMs
// capped at 2000, aiTone only "formal" or "casual", lastAiOperation only 1-40
// bytes of a-z and "-". Absent fields change nothing.
settings::Settings settings_with_synced(settings::Settings settings, const Preferences& synced);

}  // namespace tv::remote
