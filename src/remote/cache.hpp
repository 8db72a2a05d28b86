#pragma once
// "remote.json": what the program last received from the service and the
// preference changes it has yet to send there, kept across restarts.

#include "json/read.hpp"
#include "remote/config.hpp"
#include "remote/preferences_json.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv::remote {

struct StringsCache {
  std::string rev;
  json::Json messages;  // the UI string overrides exactly as the service sent them
  bool operator==(const StringsCache&) const = default;
};

// Members in the order of the file.
struct Stored {
  std::optional<RemoteConfig> config;
  std::optional<StringsCache> strings;
  std::optional<std::string> preferences_rev;  // "preferencesRev"
  Preferences pending_preferences;             // "pendingPreferences"; empty: nothing pending
  bool operator==(const Stored&) const = default;
};

// The file's bytes: compact, all four members always present; the strings'
// messages with object members in byte order at every depth.
std::string remote_cache_json(const Stored& stored);

// Strict: one value of the file's shape and nothing but white space after
// it; a member given twice in any record (not in "links" or the messages),
// or any value of the wrong shape, makes the whole file invalid. A missing,
// unreadable or invalid file gives the default record, and so does one longer
// than `max_remote_cache_size`, which is not read at all: a huge file must not
// hold the start.
inline constexpr std::size_t max_remote_cache_size = 8u << 20;
Stored read_remote_cache(const std::filesystem::path& path);
Stored read_remote_cache_text(std::string_view text);

}  // namespace tv::remote
