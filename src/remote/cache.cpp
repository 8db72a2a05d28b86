#include "remote/cache.hpp"

#include "json/fields.hpp"
#include "json/write.hpp"
#include "log/log.hpp"
#include "settings/fields.hpp"
#include "util/files.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tv::remote {
namespace {

const log::Target logger{"taviren_voice_lib::remote"};

using Read = std::expected<void, std::string>;
template <class T>
using Result = std::expected<T, std::string>;

// Each member read into its field; the first failure wins.
Read all_of(std::initializer_list<Read> reads) {
  for (const auto& read : reads) {
    if (!read) return read;
  }
  return {};
}

template <class T, class ReadElement>
Result<std::vector<T>> read_array(const json::Document& doc, const json::Json& value, std::string_view expected,
                                  ReadElement read_element) {
  if (!value.is_array()) return std::unexpected(json::invalid_type(value, expected).message);
  std::vector<T> list;
  for (const auto& element : value) {
    auto read = read_element(doc, element);
    if (!read) return std::unexpected(std::move(read.error()));
    list.push_back(std::move(*read));
  }
  return list;
}

template <class T>
Result<T> required(const json::Record& record, std::string_view key) {
  auto read = record.required<T>(key);
  if (!read) return std::unexpected(std::move(read.error().message));
  return std::move(*read);
}

Result<speech::direct::SpeechOverrides> read_speech(const json::Document& doc, const json::Json& value) {
  auto record = json::Record::of(doc, value, "struct SpeechOverrides");
  if (!record) return std::unexpected(std::move(record.error().message));
  speech::direct::SpeechOverrides s;
  const auto text = json::nullable(json::plain<std::string>);
  const auto u64 = json::nullable(json::plain<std::uint64_t>);
  auto read = all_of({
      json::read_member(*record, doc, "endpoint", s.endpoint, text),
      json::read_member(*record, doc, "key", s.key, text),
      json::read_member(*record, doc, "client", s.client, text),
      json::read_member(*record, doc, "requestTimeoutMs", s.requestTimeoutMs, u64),
      json::read_member(*record, doc, "emptyRetries", s.emptyRetries, json::nullable(json::plain<std::uint32_t>)),
      json::read_member(*record, doc, "retryPauseMs", s.retryPauseMs, u64),
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return s;
}

Result<LanguageOption> read_language(const json::Document& doc, const json::Json& value) {
  auto record = json::Record::of(doc, value, "struct LanguageOption");
  if (!record) return std::unexpected(std::move(record.error().message));
  auto code = required<std::string>(*record, "code");
  if (!code) return std::unexpected(std::move(code.error()));
  auto name = required<std::string>(*record, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  return LanguageOption{std::move(*code), std::move(*name)};
}

Result<Announcement> read_announcement(const json::Document& doc, const json::Json& value) {
  auto record = json::Record::of(doc, value, "struct Announcement");
  if (!record) return std::unexpected(std::move(record.error().message));
  auto id = required<std::string>(*record, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto level = required<std::string>(*record, "level");
  if (!level) return std::unexpected(std::move(level.error()));
  auto message = required<std::string>(*record, "message");
  if (!message) return std::unexpected(std::move(message.error()));
  Announcement a;
  a.id = std::move(*id);
  a.level = std::move(*level);
  a.message = std::move(*message);
  const auto text = json::nullable(json::plain<std::string>);
  auto read = all_of({
      json::read_member(*record, doc, "link", a.link, text),
      json::read_member(*record, doc, "linkLabel", a.link_label, text),
      json::read_member(*record, doc, "startsAt", a.starts_at, text),
      json::read_member(*record, doc, "endsAt", a.ends_at, text),
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return a;
}

// A map: a key given twice keeps its last value. Paths are not checked
// again; they were when they arrived.
Result<std::map<std::string, std::string>> read_links(const json::Document&, const json::Json& value) {
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "a map").message);
  std::map<std::string, std::string> links;
  for (auto it = value.begin(); it != value.end(); ++it) {
    auto path = json::value_as<std::string>(it.value());
    if (!path) return std::unexpected(std::move(path.error().message));
    links[it.key()] = std::move(*path);
  }
  return links;
}

Result<RemoteConfig> read_remote_config(const json::Document& doc, const json::Json& value) {
  auto record = json::Record::of(doc, value, "struct RemoteConfig");
  if (!record) return std::unexpected(std::move(record.error().message));
  RemoteConfig c;
  auto languages = [](const json::Document& d, const json::Json& v) {
    return read_array<LanguageOption>(d, v, "a sequence", read_language);
  };
  auto announcements = [](const json::Document& d, const json::Json& v) {
    return read_array<Announcement>(d, v, "a sequence", read_announcement);
  };
  auto read = all_of({
      json::read_member(*record, doc, "rev", c.rev, json::plain<std::string>),
      json::read_member(*record, doc, "speech", c.speech, read_speech),
      json::read_member(*record, doc, "speechLanguages", c.speech_languages, languages),
      json::read_member(*record, doc, "links", c.links, read_links),
      json::read_member(*record, doc, "announcements", c.announcements, announcements),
      json::read_member(*record, doc, "minApiVersion", c.min_api_version, json::nullable(json::plain<std::string>)),
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return c;
}

Result<StringsCache> read_strings_cache(const json::Document& doc, const json::Json& value) {
  auto record = json::Record::of(doc, value, "struct StringsCache");
  if (!record) return std::unexpected(std::move(record.error().message));
  auto rev = required<std::string>(*record, "rev");
  if (!rev) return std::unexpected(std::move(rev.error()));
  auto messages = record->member("messages");
  if (!messages) return std::unexpected(std::move(messages.error().message));
  if (*messages == nullptr) return std::unexpected(json::missing_field("messages").message);
  // The messages themselves are moved in by read_remote_cache_text.
  return StringsCache{std::move(*rev), nullptr};
}

// Field by field: a field given twice or of the wrong type loses only itself.
Preferences readable_preferences(const json::Record& record, const json::Document& doc,
                                 std::vector<std::string>& lost) {
  Preferences p;
  settings::for_each_synced_field([&](const auto& field) {
    if (!field.read_synced(record, doc, p)) lost.push_back("pendingPreferences." + std::string(field.key));
  });
  return p;
}

// Member by member: a member that does not read keeps its default and only
// its name is noted (the reasons quote values, and "config" holds a key).
CacheRead read_members(const json::Document& doc, const json::Record& record) {
  CacheRead out;
  Stored& s = out.stored;
  auto note = [&out](const char* name, const Read& read) {
    if (!read) out.lost.emplace_back(name);
  };
  note("config", json::read_member(record, doc, "config", s.config, json::nullable(read_remote_config)));
  note("strings", json::read_member(record, doc, "strings", s.strings, json::nullable(read_strings_cache)));
  note("preferencesRev", json::read_member(record, doc, "preferencesRev", s.preferences_rev,
                                           json::nullable(json::plain<std::string>)));
  auto pending = record.member("pendingPreferences");
  if (!pending) {
    out.lost.emplace_back("pendingPreferences");
  } else if (*pending != nullptr) {
    auto fields = json::Record::of(doc, **pending, "struct Preferences");
    if (fields) {
      s.pending_preferences = readable_preferences(*fields, doc, out.lost);
    } else {
      out.lost.emplace_back("pendingPreferences");
    }
  }
  return out;
}

// A copy under "<path>.invalid" outlives the next save, which replaces the
// file. An earlier copy is never replaced: it is the older evidence.
void keep_copy(const std::filesystem::path& path, const std::vector<std::string>& lost) {
  std::string parts;
  for (const auto& name : lost) parts += (parts.empty() ? "" : ", ") + name;
  std::filesystem::path kept = path;
  kept += ".invalid";
  if (::link(path.c_str(), kept.c_str()) == 0) {
    logger.warn("remote.json could not be read whole; a copy is kept as remote.json.invalid",
                log::kv("path", kept.string()), log::kv("lost", parts));
    return;
  }
  const int failure = errno;
  logger.warn("remote.json could not be read whole and no copy of it is kept", log::kv("path", path.string()),
              log::kv("lost", parts),
              log::kv("not_kept", std::string(failure == EEXIST ? "an earlier remote.json.invalid is kept"
                                                                : std::strerror(failure))));
}

}  // namespace

std::string remote_cache_json(const Stored& stored) {
  json::Json out = json::Json::object();
  out["config"] = stored.config ? remote_config_to_json(*stored.config) : json::Json(nullptr);
  if (stored.strings) {
    json::Json strings = json::Json::object();
    strings["rev"] = stored.strings->rev;
    strings["messages"] = json::with_sorted_members(stored.strings->messages);
    out["strings"] = std::move(strings);
  } else {
    out["strings"] = nullptr;
  }
  out["preferencesRev"] = stored.preferences_rev ? json::Json(*stored.preferences_rev) : json::Json(nullptr);
  out["pendingPreferences"] = preferences_to_json(stored.pending_preferences);
  return json::write(out);
}

CacheRead read_remote_cache_text(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return {{}, {"the whole file (not JSON)"}};
  auto record = json::Record::of(*doc, doc->value(), "struct Stored");
  if (!record) return {{}, {"the whole file (not an object)"}};
  CacheRead read = read_members(*doc, *record);
  // The messages are most of the file: once the record has read they are
  // moved out of the document rather than copied.
  if (read.stored.strings) {
    read.stored.strings->messages = std::move(std::move(*doc).take().at("strings").at("messages"));
  }
  return read;
}

Stored read_remote_cache(const std::filesystem::path& path) {
  auto text = util::read_small_file(path, max_remote_cache_size);
  if (text && !*text) return Stored{};
  CacheRead read = text ? read_remote_cache_text(**text)
                        : CacheRead{{}, {"the whole file (" + text.error().message() + ")"}};
  if (!read.lost.empty()) keep_copy(path, read.lost);
  return std::move(read.stored);
}

}  // namespace tv::remote
