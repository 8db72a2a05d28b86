#pragma once
// What the start-up code lends the remote task: authorised requests while
// signed in and online, the settings held in `Local`, and the application
// of the service's preferences to them.

#include "auth/auth_manager.hpp"
#include "events/emitter.hpp"
#include "remote/state.hpp"
#include "state/local.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tv::app::remote {

struct SyncedSettingsParts {
  // Hands the record to the dictation session; never waits.
  std::function<void(const settings::Settings&)> configure_session;
  std::shared_ptr<events::Emitter> events;
};

// The settings with `synced` applied (state::update_settings, so a setting
// the user saves meanwhile is neither lost nor put back over the synced
// values); when they differ, saved, put in memory, sent to the session and
// emitted as "settings://changed". A failed save is logged at ERROR and
// changes nothing.
runtime::Task<void> apply_synced_preferences(state::Local& local, tv::remote::Preferences synced,
                                             const SyncedSettingsParts& parts);

// The request sent authorised while signed in and online; none otherwise or
// when no token can be had. Strings of the reply that are not UTF-8 read as
// discarded values (json::BadText::discard).
runtime::Task<std::optional<api::ApiReply>> send_if_online(auth::AuthManager& manager, const api::ApiClient& api,
                                                           net::HttpRequest request);

tv::remote::RemoteHost make_remote_host(std::shared_ptr<auth::AuthManager> manager, api::ApiClient api,
                                        std::shared_ptr<state::Local> local, SyncedSettingsParts parts,
                                        std::function<void()> refresh_menu);

}  // namespace tv::app::remote
