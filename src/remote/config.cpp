/*
 * Turns the service's configuration reply into a RemoteConfig, and a RemoteConfig back into JSON.
 * read_remote_config_reply hands the structured members to readers of their own, so damage in one
 * stays there. How much a reader gives up differs: announcements lose single elements, while
 * speech and languages are kept whole or not at all. On the way out, remote_config_to_json builds
 * the full form and remote_config_page_json cuts it down for the pages.
 */
#include "remote/config.hpp"

#include "api/web_path.hpp"
#include "json/members.hpp"
#include "json/write.hpp"

#include <cstdint>
#include <limits>

namespace tv::remote {
namespace {

using speech::direct::SpeechOverrides;

// A member that may be missing or null (absent) but is otherwise a string.
// The outer none means "of another kind".
std::optional<std::optional<std::string>> optional_text(const json::Json& object, const char* key) {
  const json::Json* value = json::find_member(object, key);
  // The typed empty optional matters: it sets the outer optional and leaves the inner one empty. A
  // bare std::nullopt would say "of another kind", and a null member would then void its whole
  // record.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::nullopt;
  return std::optional<std::string>(value->get<std::string>());
}

// Likewise for an integer up to `max`, written without fraction or exponent.
std::optional<std::optional<std::uint64_t>> optional_integer(const json::Json& object, const char* key,
                                                             std::uint64_t max) {
  const json::Json* value = json::find_member(object, key);
  if (value == nullptr || value->is_null()) return std::optional<std::uint64_t>();
  auto number = json::as_u64(*value);
  // A number above max counts as the wrong kind, so it fails the caller's record instead of being
  // clamped.
  if (!number || *number > max) return std::nullopt;
  return std::optional<std::uint64_t>(*number);
}

// Failure has two strengths here: a value that is not a string empties the whole map, while a
// string that is not a valid web path costs only its own entry. If one of three entries is the
// number 5, the result is empty; if it is an invalid path instead, the other two remain when their
// paths are valid.
std::map<std::string, std::string> read_links(const json::Json* value) {
  std::map<std::string, std::string> links;
  if (value == nullptr || !value->is_object()) return links;
  for (const auto& [key, path] : value->items()) {
    if (!path.is_string()) return {};
    links[key] = path.get<std::string>();
  }
  std::erase_if(links, [](const auto& entry) { return !api::is_valid_web_path(entry.second); });
  return links;
}

std::optional<Announcement> read_announcement(const json::Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto id = json::text_member(element, "id");
  auto level = json::text_member(element, "level");
  auto message = json::text_member(element, "message");
  auto link = optional_text(element, "link");
  auto link_label = optional_text(element, "linkLabel");
  auto starts_at = optional_text(element, "startsAt");
  auto ends_at = optional_text(element, "endsAt");
  // The outer optionals are tested here: an absent link passes, but a link given as a number
  // rejects the announcement. The id, level and message have no such middle state and must be
  // there.
  if (!id || !level || !message || !link || !link_label || !starts_at || !ends_at) return std::nullopt;
  // Positional, so the order has to follow the fields of Announcement; a swap of two strings would
  // still compile.
  Announcement a{std::move(*id),         std::move(*level),     std::move(*message), std::move(*link),
                 std::move(*link_label), std::move(*starts_at), std::move(*ends_at)};
  if (a.link && !api::is_valid_web_path(*a.link)) a.link.reset();
  return a;
}

// Elements are kept one by one: a bad one is skipped.
std::vector<Announcement> read_announcements(const json::Json* value) {
  std::vector<Announcement> list;
  if (value == nullptr || !value->is_array()) return list;
  for (const auto& element : *value) {
    if (auto a = read_announcement(element)) list.push_back(std::move(*a));
  }
  return list;
}

// All six fields or none: one bad member voids the whole record.
SpeechOverrides read_speech(const json::Json* value) {
  if (value == nullptr || !value->is_object()) return {};
  constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
  auto endpoint = optional_text(*value, "endpoint");
  auto key = optional_text(*value, "key");
  auto client = optional_text(*value, "client");
  auto timeout = optional_integer(*value, "requestTimeoutMs", u64_max);
  auto retries = optional_integer(*value, "emptyRetries", std::numeric_limits<std::uint32_t>::max());
  auto pause = optional_integer(*value, "retryPauseMs", u64_max);
  if (!endpoint || !key || !client || !timeout || !retries || !pause) return {};
  // Positional as well. The retries slot starts empty because optional_integer yields 64 bits, and
  // the value is narrowed separately below.
  SpeechOverrides speech{std::move(*endpoint), std::move(*key), std::move(*client), *timeout, std::nullopt, *pause};
  // The cast loses nothing, as the limit given above was the 32-bit maximum: 4294967295 arrives
  // intact, and 4294967296 has already voided the record.
  if (*retries) speech.emptyRetries = static_cast<std::uint32_t>(**retries);
  return speech;
}

// All elements or none.
std::vector<LanguageOption> read_languages(const json::Json* value) {
  std::vector<LanguageOption> list;
  if (value == nullptr || !value->is_array()) return list;
  for (const auto& element : *value) {
    // Returning a fresh list throws away the options read so far, so a fault in the third element
    // also drops the first two.
    if (!element.is_object()) return {};
    auto code = json::text_member(element, "code");
    auto name = json::text_member(element, "name");
    if (!code || !name) return {};
    list.push_back({std::move(*code), std::move(*name)});
  }
  return list;
}

json::Json nullable(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

template <class T>
json::Json nullable_number(const std::optional<T>& number) {
  return number ? json::Json(*number) : json::Json(nullptr);
}

// Names all six members even when unset; read_speech takes their nulls as absent, so the result
// reads back to the same overrides.
json::Json speech_to_json(const SpeechOverrides& s) {
  json::Json out = json::Json::object();
  out["endpoint"] = nullable(s.endpoint);
  out["key"] = nullable(s.key);
  out["client"] = nullable(s.client);
  out["requestTimeoutMs"] = nullable_number(s.requestTimeoutMs);
  out["emptyRetries"] = nullable_number(s.emptyRetries);
  out["retryPauseMs"] = nullable_number(s.retryPauseMs);
  return out;
}

}  // namespace

RemoteConfig read_remote_config_reply(const json::Json& reply) {
  RemoteConfig config;
  if (!reply.is_object()) return config;
  config.links = read_links(json::find_member(reply, "links"));
  config.announcements = read_announcements(json::find_member(reply, "announcements"));
  config.rev = json::text_member(reply, "rev").value_or("");
  config.speech = read_speech(json::find_member(reply, "speech"));
  config.speech_languages = read_languages(json::find_member(reply, "speechLanguages"));
  config.min_api_version = json::text_member(reply, "minApiVersion");
  return config;
}

json::Json announcements_to_json(const std::vector<Announcement>& announcements) {
  json::Json list = json::Json::array();
  for (const auto& a : announcements) {
    json::Json out = json::Json::object();
    out["id"] = a.id;
    out["level"] = a.level;
    out["message"] = a.message;
    out["link"] = nullable(a.link);
    out["linkLabel"] = nullable(a.link_label);
    out["startsAt"] = nullable(a.starts_at);
    out["endsAt"] = nullable(a.ends_at);
    list.push_back(std::move(out));
  }
  return list;
}

// The member names are the ones read_remote_config_reply looks up, so a rename has to be made on
// both sides, or the member falls back to its default when read.
json::Json remote_config_to_json(const RemoteConfig& config) {
  json::Json out = json::Json::object();
  out["rev"] = config.rev;
  out["speech"] = speech_to_json(config.speech);
  json::Json languages = json::Json::array();
  for (const auto& option : config.speech_languages) {
    json::Json entry = json::Json::object();
    entry["code"] = option.code;
    entry["name"] = option.name;
    languages.push_back(std::move(entry));
  }
  out["speechLanguages"] = std::move(languages);
  json::Json links = json::Json::object();
  for (const auto& [key, path] : config.links) links[key] = path;  // the map's byte order
  out["links"] = std::move(links);
  out["announcements"] = announcements_to_json(config.announcements);
  out["minApiVersion"] = nullable(config.min_api_version);
  return out;
}

std::string remote_config_json(const RemoteConfig& config) { return json::write(remote_config_to_json(config)); }

json::Json remote_config_page_json(const RemoteConfig& config) {
  // Starts from the complete form, so a member added to remote_config_to_json reaches the pages
  // too unless it is erased here.
  json::Json out = remote_config_to_json(config);
  out.erase("speech");
  return out;
}

}  // namespace tv::remote
