#pragma once
// One rewrite of the panel's text: the streamed request to the service, and
// the task that carries it from the access token to its one "ai://done".
#include "ai/panel_state.hpp"
#include "ai/stream_data.hpp"
#include "api/client.hpp"
#include "auth/auth_manager.hpp"
#include "events/emitter.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace tv::ai {

// The whole exchange, connecting to the last byte: the API client's own
// limit would cut every longer rewrite.
inline constexpr std::chrono::milliseconds rewrite_timeout{120'000};
// How often the page is sent the text of a result that is still arriving.
inline constexpr std::chrono::milliseconds delta_frame{16};

struct RewriteRequest {
  std::string operation;
  std::string tone;
  std::string text;
  std::string session_id;
  std::string language;
};

// {"operation","tone","text","sessionId","language"}
std::string rewrite_body(const RewriteRequest& request);

// Where a rewrite's text goes: its result in the panel, then the page of
// `window`, at the pace of `clock`.
struct RewriteTarget {
  std::shared_ptr<PanelState> panel;
  std::shared_ptr<events::Emitter> events;
  std::string window;
  std::string result_id;
  std::shared_ptr<const runtime::Clock> clock;
};

// POST "/ai/process" with the account's access token through `client`'s
// HTTP client (every status outside 2xx is an error reply), reading
// the event stream as it arrives. A 401 to it refreshes the tokens once and
// opens it again (AuthManager::send_authorised); no token to be had, at first
// or after the refusal, is NETWORK. Each delta is appended to the result;
// its whole text goes to the target's window at most once per `delta_frame` (by the
// target's clock) and once more when the stream ends. An error reply's
// body, and the stream as a whole, are held to the API client's reply limit
// (AI_FAILED beyond it). Once an event ends the stream the rest of the reply
// is dropped.
runtime::Task<RewriteEnd> run_ai_stream(const api::ApiClient& client, auth::AuthManager& auth,
                                        RewriteRequest request, RewriteTarget target,
                                        std::chrono::milliseconds timeout = rewrite_timeout);

// Runs the stream, records the end on the result if the panel still holds
// it and sends "ai://done" either way.
runtime::Task<void> ai_run_task(std::shared_ptr<const api::ApiClient> client,
                                std::shared_ptr<auth::AuthManager> auth, RewriteRequest request,
                                RewriteTarget target, std::chrono::milliseconds timeout = rewrite_timeout);

}  // namespace tv::ai
