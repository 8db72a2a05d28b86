#include "ai/rewrite.hpp"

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

runtime::Task<RewriteEnd> run_ai_stream(auth::AuthManager& auth, RewriteRequest request, RewriteTarget target,
                                        std::chrono::milliseconds timeout) {
  using Opened = std::expected<net::HttpStream, net::HttpError>;
  auto open = [&client = auth.api(), body = rewrite_body(request), timeout](const std::string& token) {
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
  if (stream.status() < 200 || stream.status() > 299) {
    auto body = co_await stream.read_all();
    if (!body) co_return std::unexpected(AiError::ai_failed);
    co_return std::unexpected(ai_error_of_reply(*body));
  }

  auto on_delta = [&target](std::string text) {
    auto whole = append_delta(*target.panel, target.result_id, text);
    if (!whole) return;
    target.events->emit_to(panel_window, "ai://delta", {{"resultId", target.result_id}, {"text", *whole}});
  };
  EventStreamReader reader;
  for (;;) {
    auto piece = co_await stream.next();
    if (!piece) co_return std::unexpected(AiError::network);
    if (!*piece) co_return std::unexpected(AiError::ai_failed);
    if (auto end = handle_events(reader.feed(**piece), on_delta)) {
      stream.cancel();
      co_return std::move(*end);
    }
  }
}

runtime::Task<void> ai_run_task(std::shared_ptr<auth::AuthManager> auth, RewriteRequest request,
                                RewriteTarget target, std::chrono::milliseconds timeout) {
  auto stream = run_ai_stream(*auth, std::move(request), target, timeout);
  RewriteEnd end = co_await std::move(stream);
  record_end(*target.panel, target.result_id, end);
  nlohmann::ordered_json error = end ? nlohmann::ordered_json(nullptr)
                                     : nlohmann::ordered_json(ai_error_code(end.error()));
  target.events->emit_to(panel_window, "ai://done", {{"resultId", target.result_id}, {"error", error}});
}

}  // namespace tv::ai
