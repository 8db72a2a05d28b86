#pragma once
// The shared record of what the program last received from the service (the
// configuration in force, the UI strings) and what it has yet to send (the
// pending preference changes), and the bundle the remote task works with.

#include "api/client.hpp"
#include "events/emitter.hpp"
#include "remote/cache.hpp"
#include "runtime/task.hpp"
#include "settings/settings.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace tv::remote {

class RemoteState {
 public:
  // The configuration in force is the stored one, else the default.
  RemoteState(std::filesystem::path cache_path, Stored stored);

  const std::filesystem::path& cache_path() const { return cache_path_; }

  RemoteConfig config() const;
  // Only the configuration fetch replaces it.
  void replace_config(RemoteConfig config);

  Stored stored() const;
  std::optional<StringsCache> strings() const;
  // Changes the stored record and saves "remote.json", both under its mutex,
  // so saves never overlap and the file follows every change in order. A
  // failed save is logged; memory keeps the change.
  void update_stored(const std::function<void(Stored&)>& change);

 private:
  const std::filesystem::path cache_path_;
  mutable std::shared_mutex config_mutex_;
  RemoteConfig config_;
  mutable std::mutex stored_mutex_;
  Stored stored_;
};

inline RemoteConfig remote_config_snapshot(const RemoteState& state) { return state.config(); }
inline std::optional<StringsCache> remote_strings_snapshot(const RemoteState& state) { return state.strings(); }
inline Stored stored_snapshot(const RemoteState& state) { return state.stored(); }

// Writes the record to `path` atomically; WARN "could not save the server
// config cache" when that fails.
// Never writes a file the reader would refuse as too large: the strings are
// left out of the file first; a record too large even without them leaves
// the previous file as it is. Both are logged at WARN.
void save_remote_cache(const std::filesystem::path& path, const Stored& stored);

// What the start-up code supplies to the remote task.
struct RemoteHost {
  // Sends the request to the API with the access token while signed in and
  // online (a 401 refreshes the tokens once and sends it again); none, and
  // nothing sent, otherwise or when no token can be had. The reply's body is
  // parsed with json::BadText::discard, so that text that is not UTF-8 costs
  // only the preference that holds it.
  std::function<runtime::Task<std::optional<api::ApiReply>>(net::HttpRequest)> send_if_online;
  // A copy of the settings held in memory.
  std::function<settings::Settings()> current_settings;
  // Applies the service's preferences to the settings: the copy, the save
  // and the replace are one step against every other settings writer.
  std::function<runtime::Task<void>(Preferences)> apply_synced_preferences;
  // Refreshes the menu-bar texts after new UI strings, with the update status
  // in force (once the menu and the update manager exist).
  std::function<void()> refresh_menu;
};

struct RemoteTaskParts {
  std::shared_ptr<events::Emitter> events;
  api::ApiClient api;
  std::shared_ptr<RemoteState> state;
  std::string version;
  std::string platform;
  RemoteHost host;
};

// New strings: the native overrides, then the stored record and its file.
void store_remote_strings(RemoteState& state, StringsCache strings);
// "remote://strings" with the messages to every window, then the menu texts.
void announce_remote_strings(const RemoteTaskParts& parts, const json::Json& messages);

}  // namespace tv::remote
