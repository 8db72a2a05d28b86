#include "api/records.hpp"

namespace tv::api {
namespace {

using json::FieldError;
using json::Json;
using json::Record;

// A member that may be missing but, when given, must have its type (null
// included as a wrong type): the reading of ClientRevs and CloudSttStatus.
template <class T>
std::expected<std::optional<T>, FieldError> present_only(const Record& record, std::string_view key) {
  auto found = record.member(key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr) return std::optional<T>();
  auto value = json::value_as<T>(**found);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

std::expected<ClientRevs, FieldError> read_revs(const Record& record) {
  ClientRevs revs;
  for (auto [key, field] : {std::pair{"config", &revs.config}, std::pair{"strings", &revs.strings},
                            std::pair{"preferences", &revs.preferences}}) {
    auto value = present_only<std::string>(record, key);
    if (!value) return std::unexpected(std::move(value.error()));
    *field = value->value_or("");
  }
  return revs;
}

std::expected<CloudSttStatus, FieldError> read_cloud_stt(const Record& record) {
  CloudSttStatus status;
  auto enabled = present_only<bool>(record, "enabled");
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  status.enabled = enabled->value_or(false);
  auto languages = record.member("languages");
  if (!languages) return std::unexpected(std::move(languages.error()));
  if (*languages != nullptr) {
    if (!(*languages)->is_array()) return std::unexpected(json::invalid_type(**languages, "a sequence"));
    for (const auto& item : **languages) {
      auto tag = json::value_as<std::string>(item);
      if (!tag) return std::unexpected(std::move(tag.error()));
      status.languages.push_back(std::move(*tag));
    }
  }
  return status;
}

// An optional nested record: missing or null gives none.
template <class T, class Read>
std::expected<std::optional<T>, FieldError> nested(const json::Document& doc, const Record& record,
                                                   std::string_view key, std::string_view expected, Read read) {
  auto found = record.member(key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
  auto inner = Record::of(doc, **found, expected);
  if (!inner) return std::unexpected(std::move(inner.error()));
  auto value = read(*inner);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

}  // namespace

std::expected<Account, FieldError> read_account(const json::Document& doc, const Json& value) {
  auto record = Record::of(doc, value, "struct Account");
  if (!record) return std::unexpected(std::move(record.error()));
  Account account;
  auto id = record->required<std::string>("id");
  if (!id) return std::unexpected(std::move(id.error()));
  account.id = std::move(*id);
  auto email = record->required<std::string>("email");
  if (!email) return std::unexpected(std::move(email.error()));
  account.email = std::move(*email);
  auto verified = record->required<bool>("emailVerified");
  if (!verified) return std::unexpected(std::move(verified.error()));
  account.email_verified = *verified;
  auto name = record->optional<std::string>("name");
  if (!name) return std::unexpected(std::move(name.error()));
  account.name = std::move(*name);

  auto settings = record->record("settings", "struct AccountSettings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto cloud_history = settings->required<bool>("cloudHistory");
  if (!cloud_history) return std::unexpected(std::move(cloud_history.error()));
  account.settings.cloud_history = *cloud_history;

  auto revs = nested<ClientRevs>(doc, *record, "revs", "struct ClientRevs", read_revs);
  if (!revs) return std::unexpected(std::move(revs.error()));
  account.revs = std::move(*revs);
  auto cloud_stt = nested<CloudSttStatus>(doc, *record, "cloudStt", "struct CloudSttStatus", read_cloud_stt);
  if (!cloud_stt) return std::unexpected(std::move(cloud_stt.error()));
  account.cloud_stt = std::move(*cloud_stt);
  return account;
}

std::expected<ClientRevs, FieldError> read_client_revs(const json::Document& doc, const Json& value) {
  auto record = Record::of(doc, value, "struct ClientRevs");
  if (!record) return std::unexpected(std::move(record.error()));
  return read_revs(*record);
}

void cloud_stt_status_json(Json& account_object, const std::optional<CloudSttStatus>& status) {
  if (!status) {
    account_object["cloudStt"] = nullptr;
    return;
  }
  Json out = Json::object();
  out["enabled"] = status->enabled;
  out["languages"] = status->languages;
  account_object["cloudStt"] = std::move(out);
}

Json account_json(const Account& account) {
  Json out = Json::object();
  out["id"] = account.id;
  out["email"] = account.email;
  out["emailVerified"] = account.email_verified;
  out["name"] = account.name ? Json(*account.name) : Json(nullptr);
  Json settings = Json::object();
  settings["cloudHistory"] = account.settings.cloud_history;
  out["settings"] = std::move(settings);
  if (account.revs) {
    Json revs = Json::object();
    revs["config"] = account.revs->config;
    revs["strings"] = account.revs->strings;
    revs["preferences"] = account.revs->preferences;
    out["revs"] = std::move(revs);
  } else {
    out["revs"] = nullptr;
  }
  cloud_stt_status_json(out, account.cloud_stt);
  return out;
}

std::expected<Tokens, FieldError> read_tokens(const json::Document& doc) {
  auto record = Record::of(doc, doc.value(), "struct Tokens");
  if (!record) return std::unexpected(std::move(record.error()));
  Tokens tokens;
  auto access = record->required<std::string>("accessToken");
  if (!access) return std::unexpected(std::move(access.error()));
  tokens.access_token = std::move(*access);
  auto expires = record->required<std::uint64_t>("accessTokenExpiresIn");
  if (!expires) return std::unexpected(std::move(expires.error()));
  tokens.access_token_expires_in = *expires;
  auto refresh = record->optional<std::string>("refreshToken");
  if (!refresh) return std::unexpected(std::move(refresh.error()));
  tokens.refresh_token = std::move(*refresh);
  return tokens;
}

std::expected<HandoffReply, FieldError> read_handoff_reply(const json::Document& doc) {
  auto record = Record::of(doc, doc.value(), "struct HandoffReply");
  if (!record) return std::unexpected(std::move(record.error()));
  auto url = record->required<std::string>("url");
  if (!url) return std::unexpected(std::move(url.error()));
  return HandoffReply{std::move(*url)};
}

}  // namespace tv::api
