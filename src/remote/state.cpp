/*
 * Keeps the configuration in force and the stored record in memory, each under its own lock, and
 * writes the stored record to the cache file after each change. Readers get copies, so they hold
 * no lock while using them. New strings go through store_remote_strings first and
 * announce_remote_strings second, so listeners are told once the new texts are in place.
 */
#include "remote/state.hpp"

#include "config/events.hpp"
#include "log/log.hpp"
#include "ui_text/ui_text.hpp"
#include "util/files.hpp"

namespace tv::remote {
namespace {

const log::Target logger{"taviren_voice_lib::remote"};

}  // namespace

// Members are initialised in the order of their declaration, so config_ has to be declared before
// stored_, which moves the parameter away.
RemoteState::RemoteState(std::filesystem::path cache_path, Stored stored)
    : cache_path_(std::move(cache_path)),
      config_(stored.config.value_or(RemoteConfig{})),
      stored_(std::move(stored)) {}

RemoteConfig RemoteState::config() const {
  std::shared_lock lock(config_mutex_);
  return config_;
}

void RemoteState::replace_config(RemoteConfig config) {
  std::unique_lock lock(config_mutex_);
  config_ = std::move(config);
}

Stored RemoteState::stored() const {
  std::lock_guard lock(stored_mutex_);
  return stored_;
}

std::optional<StringsCache> RemoteState::strings() const {
  std::lock_guard lock(stored_mutex_);
  return stored_.strings;
}

// Saving under the lock keeps the file in step with the order of the changes. The callback must
// not call stored(), strings() or update_stored(), which take the same lock.
void RemoteState::update_stored(const std::function<void(Stored&)>& change) {
  std::lock_guard lock(stored_mutex_);
  change(stored_);
  save_remote_cache(cache_path_, stored_);
}

void save_remote_cache(const std::filesystem::path& path, const Stored& stored) {
  // The file is written larger than its reply was (1e15 becomes
  // 1000000000000000.0): past the reader's limit the next start would drop
  // all of it, unsent preference changes included. The strings go first.
  std::string text = remote_cache_json(stored);
  if (text.size() > max_remote_cache_size && stored.strings) {
    logger.warn("the server strings are too large to keep in the cache", log::kv("bytes", text.size()));
    // The strings are dropped from a copy only; the running program keeps them in memory.
    Stored without_strings = stored;
    without_strings.strings.reset();
    text = remote_cache_json(without_strings);
  }
  // Reached with or without the strings; returning here leaves the previous file as it was.
  if (text.size() > max_remote_cache_size) {
    logger.warn("the server config cache is too large to save", log::kv("bytes", text.size()));
    return;
  }
  // A failed write is only logged: the change stays in memory, and the next update_stored tries
  // the whole record again.
  if (auto saved = util::write_file_atomic(path, text); !saved) {
    logger.warn("could not save the server config cache", log::err(saved.error().message()));
  }
}

void store_remote_strings(RemoteState& state, StringsCache strings) {
  // Has to come before the update, which moves strings away.
  ui_text::set_string_overrides(nlohmann::json(strings.messages));
  state.update_stored([&](Stored& stored) { stored.strings = std::move(strings); });
}

void announce_remote_strings(const RemoteTaskParts& parts, const json::Json& messages) {
  parts.events->emit(config::events::remote_strings, messages);
  // The host may leave this callback unset.
  if (parts.host.refresh_menu) parts.host.refresh_menu();
}

}  // namespace tv::remote
