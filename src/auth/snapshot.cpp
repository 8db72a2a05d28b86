#include "auth/snapshot.hpp"

namespace tv::auth {

json::Json auth_status_json(const AuthSnapshot& snapshot) {
  json::Json out = json::Json::object();
  if (const auto* in = std::get_if<SignedIn>(&snapshot)) {
    out["state"] = "signedIn";
    out["account"] = api::account_json(in->account);
    out["offline"] = in->offline;
  } else {
    out["state"] = "signedOut";
    // Still signed in as far as the keychain goes: the pages show it as an
    // account they cannot reach, not as a sign-in to offer.
    if (std::get<SignedOut>(snapshot).retrying) out["retrying"] = true;
  }
  return out;
}

}  // namespace tv::auth
