#pragma once
// Completing a browser sign-in from the deep link, and telling the pages
// about every change of the auth state.

#include "api/client.hpp"
#include "auth/auth_manager.hpp"
#include "events/emitter.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace tv::app::account {

using runtime::Task;

struct SignInParts {
  std::shared_ptr<events::Emitter> emitter;
  std::function<void()> show_main_window;
  std::shared_ptr<const api::ApiClient> api;  // exchanges the code, with the installation id
  runtime::Executor executor;                 // where each sign-in runs
};

// A pending login this old is no longer accepted.
inline constexpr std::chrono::seconds login_lifetime{600};

// The body of POST "/auth/desktop/token".
json::Json desktop_token_request_body(const std::string& code, const std::string& verifier,
                                      const std::string& installation_id, const std::string& version);

// Checks the callback against the pending login, exchanges the code for
// tokens, stores them, fetches the account and shows the main window. A
// failure is logged and sent to the pages as "auth://error".
Task<std::expected<void, auth::AuthError>> complete_desktop_sign_in(std::shared_ptr<auth::AuthManager> manager,
                                                                    std::string url, SignInParts parts);

// The URLs of one opening of the program through its scheme: each sign-in
// callback among them is completed in a task of its own. A delivery with an
// element that is not a URL is ignored as a whole.
void handle_deep_link(std::span<const std::string> urls, const std::shared_ptr<auth::AuthManager>& manager,
                      const SignInParts& parts);

// Emits "account://changed" with the auth status for every change the
// follower sees, until the auth state's watch closes.
Task<void> run_account_events(runtime::WatchReceiver<auth::AuthSnapshot> follower,
                              std::shared_ptr<events::Emitter> emitter);
void spawn_account_events(const runtime::Executor& executor, runtime::WatchReceiver<auth::AuthSnapshot> follower,
                          std::shared_ptr<events::Emitter> emitter);

}  // namespace tv::app::account
