#include "app/account/sign_in.hpp"

#include "config/events.hpp"
#include "log/log.hpp"
#include "app/account/callback.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>

namespace tv::app::account {
namespace {

const log::Target logger{"taviren_voice_lib::startup::sign_in"};

Task<std::expected<void, auth::AuthError>> sign_in(auth::AuthManager& manager, const std::string& text,
                                                   const api::ApiClient& api) {
  using auth::AuthError;
  if (!text.starts_with(callback_prefix)) co_return std::unexpected(AuthError::NotCallback);
  auto url = boost::urls::parse_uri(text);
  if (!url) co_return std::unexpected(AuthError::NotCallback);
  auto code = query_param(*url, "code");
  auto state = query_param(*url, "state");
  if (!code || code->empty() || !state || state->empty()) co_return std::unexpected(AuthError::NotCallback);

  auto login = manager.take_login(*state, login_lifetime);
  if (!login) co_return std::unexpected(login.error());

  auto body = desktop_token_request_body(*code, login->verifier, api.installation_id(), api.config().version);
  auto request = api::json_request("POST", api.url("/auth/desktop/token"), body);
  auto tokens = co_await auth::send_token_request(api, std::move(request));
  if (!tokens) {
    co_return std::unexpected(tokens.error().kind == api::ApiError::Kind::Unreachable ? AuthError::Unreachable
                                                                                      : AuthError::CodeRejected);
  }
  auto signed_in = co_await manager.complete_sign_in(*tokens);
  co_return signed_in;
}

// Logged without the URL, which carries the code and the state.
void report_failure(const SignInParts& parts, auth::AuthError error) {
  auto text = auth::error_text(error);
  logger.warn("desktop sign-in failed", log::err(text));
  if (parts.emitter) parts.emitter->emit(config::events::auth_error, json::Json(std::string(text)));
}

// The prefix test of a parsed URL, whose normalised text has the scheme in
// lower case.
bool names_the_callback(std::string_view text) {
  constexpr std::size_t scheme = callback_prefix.find(':');
  auto same = [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; };
  return text.size() >= callback_prefix.size() &&
         std::equal(callback_prefix.begin(), callback_prefix.begin() + scheme, text.begin(), same) &&
         text.substr(scheme).starts_with(callback_prefix.substr(scheme));
}

}  // namespace

json::Json desktop_token_request_body(const std::string& code, const std::string& verifier,
                                      const std::string& installation_id, const std::string& version) {
  json::Json body = json::Json::object();
  body["code"] = code;
  body["codeVerifier"] = verifier;
  body["installationId"] = installation_id;
  body["platform"] = api::platform_name;
  body["appVersion"] = version;
  body["osVersion"] = api::platform_name;
  if (auto name = device_name()) body["deviceName"] = *name;
  return body;
}

Task<std::expected<void, auth::AuthError>> complete_desktop_sign_in(std::shared_ptr<auth::AuthManager> manager,
                                                                    std::string url, SignInParts parts) {
  auto result = co_await sign_in(*manager, url, *parts.api);
  if (result) {
    if (parts.show_main_window) parts.show_main_window();
  } else {
    report_failure(parts, result.error());
  }
  co_return result;
}

void handle_deep_link(std::span<const std::string> urls, const std::shared_ptr<auth::AuthManager>& manager,
                      const SignInParts& parts) {
  std::vector<std::string> normalised;
  for (const auto& url : urls) {
    auto text = normalised_url(url);
    if (!text) {
      // A callback that is no URL (a broken percent escape) is refused as
      // any other unreadable callback: the page would wait on, unexplained.
      if (names_the_callback(url)) report_failure(parts, auth::AuthError::NotCallback);
      return;
    }
    normalised.push_back(std::move(*text));
  }
  for (auto& text : normalised) {
    if (!text.starts_with(callback_prefix)) continue;
    runtime::spawn(
        parts.executor,
        [](std::shared_ptr<auth::AuthManager> manager, std::string url, SignInParts parts) -> Task<void> {
          Task<std::expected<void, auth::AuthError>> signing_in =
              complete_desktop_sign_in(std::move(manager), std::move(url), std::move(parts));
          co_await std::move(signing_in);
        }(manager, std::move(text), parts),
        "desktop sign-in");
  }
}

Task<void> run_account_events(runtime::WatchReceiver<auth::AuthSnapshot> follower,
                              std::shared_ptr<events::Emitter> emitter) {
  // see src/runtime/coroutine_rules.md: no co_await in a condition
  for (;;) {
    const bool changed = co_await follower.changed();
    if (!changed) break;
    emitter->emit(config::events::account_changed, auth::auth_status_json(follower.get()));
  }
}

void spawn_account_events(const runtime::Executor& executor, runtime::WatchReceiver<auth::AuthSnapshot> follower,
                          std::shared_ptr<events::Emitter> emitter) {
  runtime::spawn(executor, run_account_events(std::move(follower), std::move(emitter)), "account events");
}

}  // namespace tv::app::account
