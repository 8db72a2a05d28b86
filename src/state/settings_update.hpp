#pragma once
// The one way a writer changes the settings. Under the writers' lock it reads
// the record, makes the next one, stores it, puts it in memory and tells its
// followers: no writer puts back a record another one replaced meanwhile, and
// followers hear the changes in the order they were made.

#include "settings/settings.hpp"
#include "state/local.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace tv::state {

struct SettingsChange {
  settings::Settings previous;
  settings::Settings next;
};

struct SettingsUpdate {
  // The next record from the current one; none leaves everything as it is.
  std::function<std::optional<settings::Settings>(const settings::Settings& current)> change;
  // Runs, still under the lock, once the record is in memory.
  std::function<void(const SettingsChange&)> after_set = {};
  // A remembered choice stays in memory for the run even when it could not
  // be stored; anything else is left as it was.
  bool set_when_unsaved = false;
};

// The change made (none when `change` gave none), or why it was not stored.
runtime::Task<std::expected<std::optional<SettingsChange>, std::string>> update_settings(Local& local,
                                                                                         SettingsUpdate update);

}  // namespace tv::state
