#pragma once
// What the service sends back: the account, the tokens of a sign-in or
// refresh, and the handoff address. Readers are strict: a member given twice,
// of the wrong type or a required one missing makes the record unreadable;
// members not listed are ignored.

#include "json/fields.hpp"
#include "json/read.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tv::api {

struct AccountSettings {
  bool cloud_history = false;
  bool operator==(const AccountSettings&) const = default;
};

// Revisions the service holds for the account; "" when not given.
struct ClientRevs {
  std::string config;
  std::string strings;
  std::string preferences;
  bool operator==(const ClientRevs&) const = default;
};

struct CloudSttStatus {
  bool enabled = false;
  std::vector<std::string> languages;
  bool operator==(const CloudSttStatus&) const = default;
};

struct Account {
  std::string id;
  std::string email;
  bool email_verified = false;
  std::optional<std::string> name;
  AccountSettings settings;
  std::optional<ClientRevs> revs;
  std::optional<CloudSttStatus> cloud_stt;
  bool operator==(const Account&) const = default;
};

// `value` is an object of `doc` (the whole reply, or the member of a file).
std::expected<Account, json::FieldError> read_account(const json::Document& doc, const json::Json& value);
// A revisions record on its own (the "revs" of another reply), by the
// account's rules: a missing member is "", a member of another type or given
// twice makes it unreadable.
std::expected<ClientRevs, json::FieldError> read_client_revs(const json::Document& doc, const json::Json& value);
// The account JSON: id, email, emailVerified, name, settings, revs, cloudStt.
json::Json account_json(const Account& account);
// Writes the member `cloudStt` of an account object: null or {enabled, languages}.
void cloud_stt_status_json(json::Json& account_object, const std::optional<CloudSttStatus>& status);

// The reply of the token endpoints.
struct Tokens {
  std::string access_token;
  std::uint64_t access_token_expires_in = 0;  // seconds
  std::optional<std::string> refresh_token;   // none: the stored one stays
  bool operator==(const Tokens&) const = default;
};

std::expected<Tokens, json::FieldError> read_tokens(const json::Document& doc);

// The reply of POST "/auth/web-handoff".
struct HandoffReply {
  std::string url;
};

std::expected<HandoffReply, json::FieldError> read_handoff_reply(const json::Document& doc);

}  // namespace tv::api
