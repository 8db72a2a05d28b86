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
  }
  return out;
}

}  // namespace tv::auth
