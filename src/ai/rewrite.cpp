#include "ai/rewrite.hpp"

#include "config/events.hpp"
#include "json/write.hpp"

namespace tv::ai {
namespace {

// Appends to the result and copies its whole text; none without a session.
std::optional<std::string> append_delta(PanelState& panel, const std::string& result_id, const std::string& text) {
  std::lock_guard lock(panel.mutex);
  if (!panel.session) return std::nullopt;
  auto* result = panel.session->result(result_id);
  if (!result) return std::string();
  result->text += text;
  return result->text;
}

// The result's whole text goes to the page at most once a frame and once
// more at the end: sent for every delta, n small deltas would carry O(n²)
// bytes through the windows' thread.
class DeltaFrames {
 public:
  DeltaFrames(const RewriteTarget& target, const runtime::Clock& clock) : target_(target), clock_(clock) {}

  void changed(std::string whole) { unsent_ = std::move(whole); }
  void after_piece() {
    if (unsent_ && (!last_sent_ || clock_.now() - *last_sent_ >= delta_frame)) flush();
  }
  void flush() {
    if (!unsent_) return;
    target_.events->emit_to(target_.window, config::events::ai_delta,
                            {{"resultId", target_.result_id}, {"text", *unsent_}});
    unsent_.reset();
    last_sent_ = clock_.now();
  }

 private:
  const RewriteTarget& target_;
  const runtime::Clock& clock_;
  std::optional<std::string> unsent_;
  std::optional<runtime::Instant> last_sent_;
};

// The events of the stream until one ends it. More than `limit` bytes in
// all (a service sending without end) is AI_FAILED, which also bounds the
// text the reader keeps while a block has not ended.
runtime::Task<RewriteEnd> read_events(net::HttpStream& stream, std::size_t limit,
                                      std::function<void(std::string text)> on_delta, DeltaFrames& frames) {
  EventStreamReader reader;
  std::size_t received = 0;
  for (;;) {
    auto piece = co_await stream.next();
    if (!piece) co_return std::unexpected(AiError::network);
    if (!*piece) co_return std::unexpected(AiError::ai_failed);
    received += (*piece)->size();
    if (received > limit) {
      stream.cancel();
      co_return std::unexpected(AiError::ai_failed);
    }
    auto end = handle_events(reader.feed(**piece), on_delta);
    frames.after_piece();
    if (end) {
      stream.cancel();
      co_return std::move(*end);
    }
  }
}

void record_end(PanelState& panel, const std::string& result_id, const RewriteEnd& end) {
  std::lock_guard lock(panel.mutex);
  if (!panel.session) return;
  auto* result = panel.session->result(result_id);
  if (!result) return;
  result->done = true;
  if (end) {
    result->error.reset();
    if (end->model) result->model = end->model;
  } else {
    result->error = std::string(ai_error_code(end.error()));
  }
}

}  // namespace

std::string rewrite_body(const RewriteRequest& request) {
  json::Json body = {{"operation", request.operation},
                     {"tone", request.tone},
                     {"text", request.text},
                     {"sessionId", request.session_id},
                     {"language", request.language}};
  return json::write(body);
}

runtime::Task<RewriteEnd> run_ai_stream(const api::ApiClient& client, auth::AuthManager& auth,
                                        RewriteRequest request, RewriteTarget target,
                                        std::chrono::milliseconds timeout) {
  using Opened = std::expected<net::HttpStream, net::HttpError>;
  auto open = [&client, body = rewrite_body(request), timeout](const std::string& token) {
    net::HttpRequest http{.method = "POST", .url = client.url("/ai/process"), .timeout = timeout};
    http.header("x-installation-id", client.installation_id());
    http.header("authorization", "Bearer " + token);
    http.header("accept", "text/event-stream");
    http.json_body(body);
    return client.http().open(std::move(http));
  };
  // Decided on the head alone, before any of the body is read.
  auto unauthorised = [](const Opened& opened) { return opened && opened->status() == 401; };
  auto opening = auth.send_authorised<Opened>(std::move(open), unauthorised);
  auto authorised = co_await std::move(opening);
  if (!authorised) co_return std::unexpected(AiError::network);
  Opened& opened = *authorised;
  if (!opened) co_return std::unexpected(AiError::network);
  net::HttpStream stream = std::move(*opened);
  // The API client's cap on a whole reply bounds the stream too.
  const std::size_t limit = client.http().options().max_reply_size;
  if (stream.status() < 200 || stream.status() > 299) {
    auto body = co_await net::read_body_within(stream, limit);
    if (!body) co_return std::unexpected(AiError::ai_failed);
    co_return std::unexpected(ai_error_of_reply(*body));
  }

  DeltaFrames frames(target, *target.clock);
  std::function<void(std::string)> on_delta = [&target, &frames](std::string text) {
    if (auto whole = append_delta(*target.panel, target.result_id, text)) frames.changed(std::move(*whole));
  };
  auto read = read_events(stream, limit, std::move(on_delta), frames);
  RewriteEnd end = co_await std::move(read);
  frames.flush();
  co_return end;
}

runtime::Task<void> ai_run_task(std::shared_ptr<const api::ApiClient> client,
                                std::shared_ptr<auth::AuthManager> auth, RewriteRequest request,
                                RewriteTarget target, std::chrono::milliseconds timeout) {
  auto stream = run_ai_stream(*client, *auth, std::move(request), target, timeout);
  RewriteEnd end = co_await std::move(stream);
  record_end(*target.panel, target.result_id, end);
  nlohmann::ordered_json error = end ? nlohmann::ordered_json(nullptr)
                                     : nlohmann::ordered_json(ai_error_code(end.error()));
  target.events->emit_to(target.window, config::events::ai_done,
                         {{"resultId", target.result_id}, {"error", error}});
}

}  // namespace tv::ai
