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
#include <vector>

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

// What a reading gave, and the parts of the file it could not read.
struct CacheRead {
  Stored stored;
  // "config", "pendingPreferences.tailMs", … or "the whole file (why)".
  std::vector<std::string> lost;
};

// Member by member, so that one bad member loses only itself: "config",
// "strings" and "preferencesRev" each whole, the pending preferences field by
// field. A member given twice or of the wrong shape keeps its default; text
// that is not one JSON object (with nothing but white space after it) loses
// the whole file.
CacheRead read_remote_cache_text(std::string_view text);

// A missing file gives the default record. One that cannot be read whole
// (unreadable, not JSON, longer than `max_remote_cache_size`, which is not
// read at all, or with a bad member) gives what could be read, and a copy of
// it is kept as "remote.json.invalid" with a WARN, since the next save
// replaces the file.
inline constexpr std::size_t max_remote_cache_size = 8u << 20;
Stored read_remote_cache(const std::filesystem::path& path);

}  // namespace tv::remote
