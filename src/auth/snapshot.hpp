#pragma once
// The auth state as every part of the program reads it, and its JSON form
// for the pages ("auth_status", "account://changed").

#include "api/records.hpp"

#include <variant>

namespace tv::auth {

struct SignedOut {
  // The sign-in could not be confirmed (the service or the keychain failed)
  // and no account is stored to show offline: the keychain entry stays and
  // the refresh loop tries again as it does offline.
  bool retrying = false;
  bool operator==(const SignedOut&) const = default;
};

struct SignedIn {
  api::Account account;
  bool offline = false;  // the service was unreachable; the account is the stored one
  bool operator==(const SignedIn&) const = default;
};

using AuthSnapshot = std::variant<SignedOut, SignedIn>;

inline bool is_signed_in_online(const AuthSnapshot& snapshot) {
  const auto* in = std::get_if<SignedIn>(&snapshot);
  return in && !in->offline;
}

// Cloud history is on for a signed-in user (offline or not) whose account
// keeps it.
inline bool cloud_history_on(const AuthSnapshot& snapshot) {
  const auto* in = std::get_if<SignedIn>(&snapshot);
  return in && in->account.settings.cloud_history;
}

// {"state":"signedOut"} ({"state":"signedOut","retrying":true} while
// retrying) or {"state":"signedIn","account":...,"offline":...}.
json::Json auth_status_json(const AuthSnapshot& snapshot);

}  // namespace tv::auth
