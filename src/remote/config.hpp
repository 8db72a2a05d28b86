#pragma once
// The configuration the service sends the program: a revision, the one-shot
// recogniser's overrides, the recognition languages to offer, named web
// links, announcements and the lowest supported version.

#include "json/read.hpp"
#include "speech/direct/overrides.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tv::remote {

struct LanguageOption {
  std::string code;
  std::string name;
  bool operator==(const LanguageOption&) const = default;
};

// Fields in the order of their JSON members.
struct Announcement {
  std::string id;
  std::string level;  // any text
  std::string message;
  std::optional<std::string> link;        // a web path; dropped when invalid
  std::optional<std::string> link_label;  // "linkLabel"
  std::optional<std::string> starts_at;   // "startsAt", as the service wrote it
  std::optional<std::string> ends_at;     // "endsAt"
  bool operator==(const Announcement&) const = default;
};

// Fields in the order of their JSON members; the default is what an empty
// reply gives.
struct RemoteConfig {
  std::string rev;
  speech::direct::SpeechOverrides speech;
  std::vector<LanguageOption> speech_languages;  // "speechLanguages"
  std::map<std::string, std::string> links;      // page key -> web path
  std::vector<Announcement> announcements;
  std::optional<std::string> min_api_version;  // "minApiVersion"
  bool operator==(const RemoteConfig&) const = default;
};

// The service's reply, read member by member: a missing, null or unfit
// member gives its own field the default and leaves the others alone. Never
// fails; anything but an object gives the default record.
RemoteConfig read_remote_config_reply(const json::Json& reply);

// The client JSON: all six members in field order, absent values as null.
// This is the form "remote.json" keeps.
json::Json remote_config_to_json(const RemoteConfig& config);
std::string remote_config_json(const RemoteConfig& config);
json::Json announcements_to_json(const std::vector<Announcement>& announcements);

// What the pages get ("remote_config", "remote://config"): the client JSON
// without "speech", which holds the recogniser's endpoint and key and which
// no page reads.
json::Json remote_config_page_json(const RemoteConfig& config);

}  // namespace tv::remote
