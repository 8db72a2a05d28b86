/*
 * Drains the stored events to the service in rounds: load the oldest batch, post it, delete its
 * rows, and start again until a load comes back empty. Rows are deleted only after the service has
 * answered, so a failure before that leaves them queued, and a later pass sends them again with
 * the ids they already carry. The loop runs such a pass after each timer or wake, and the spawn
 * function starts that loop.
 */
#include "telemetry/flush.hpp"

#include "api/client.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"
#include "telemetry/queue.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <optional>
#include <vector>

namespace tv::telemetry {
namespace {

const log::Target logger{"taviren_voice_lib::telemetry::flush"};

json::Json request_body(const std::string& app_version, const std::vector<QueuedEvent>& batch) {
  json::Json events = json::Json::array();
  for (const auto& row : batch) events.push_back(row.payload);
  json::Json body = json::Json::object();
  body["appVersion"] = app_version;
  body["events"] = std::move(events);
  body["platform"] = api::platform_name;
  return body;
}

// The reply's "revs" when it is a readable revisions record.
std::optional<api::ClientRevs> reply_revs(const std::optional<json::Document>& reply) {
  // A missing or unreadable record only means there is nothing to report: the caller still counts
  // the batch as accepted and deletes it.
  if (!reply || !reply->value().is_object()) return std::nullopt;
  const auto found = reply->value().find("revs");
  if (found == reply->value().end()) return std::nullopt;
  auto revs = api::read_client_revs(*reply, *found);
  if (!revs) return std::nullopt;
  return std::move(*revs);
}

std::vector<std::int64_t> batch_ids(const std::vector<QueuedEvent>& batch) {
  std::vector<std::int64_t> ids;
  ids.reserve(batch.size());
  for (const auto& row : batch) ids.push_back(row.id);
  return ids;
}

}  // namespace

runtime::Task<std::expected<void, std::string>> flush_telemetry_once(const db::Db& db, const api::ApiClient& client,
                                                                     auth::AuthManager& auth,
                                                                     const RevsCallback& on_revs) {
  for (;;) {
    // Each load starts again at the oldest row, which moves forward only because the round before
    // deleted its own. With 250 events the rounds take 100, 100 and 50, and a fourth, empty load
    // ends the pass.
    auto batch = co_await load_telemetry_batch(db);
    if (!batch) co_return std::unexpected(db::error_text(batch.error()));
    if (batch->empty()) co_return std::expected<void, std::string>{};

    auto request = api::json_request("POST", client.url("/analytics/events"),
                                     request_body(client.config().version, *batch));
    auto sent = co_await auth.send_authorised(std::move(request));
    if (!sent) co_return std::unexpected(std::string(auth::error_text(sent.error())));
    auto& reply = *sent;
    if (reply) {
      // The callback runs before the delete, so the revisions are passed on even if the delete
      // then fails.
      if (auto revs = reply_revs(*reply); revs && on_revs) on_revs(*revs);
    } else if (!reply.error().is_status(400)) {
      co_return std::unexpected(error_text(reply.error()));
    }
    auto deleted = co_await delete_telemetry_rows(db, batch_ids(*batch));
    if (!deleted) co_return std::unexpected(db::error_text(deleted.error()));
  }
}

runtime::Task<void> run_telemetry_flush_loop(FlushParts parts) {
  using namespace boost::asio::experimental::awaitable_operators;
  for (;;) {
    runtime::Task<void> timer = runtime::sleep(parts.period);
    runtime::Task<void> woken = parts.wake->notified();
    // The first to finish ends the wait and cancels the other, so both are made anew each round.
    co_await (std::move(timer) || std::move(woken));

    if (!auth::is_signed_in_online(parts.auth->auth_snapshot())) continue;
    auto flushed = co_await flush_telemetry_once(parts.db, *parts.api, *parts.auth, parts.on_revs);
    // A failed pass does not end the loop; undeleted rows wait for the next timer or wake.
    if (!flushed) logger.debug("telemetry flush postponed", log::err(flushed.error()));
  }
}

void spawn_telemetry_flush_loop(const runtime::Executor& executor, FlushParts parts) {
  // The coroutine takes the parts by value, so its own frame keeps the shared handles alive while
  // it runs.
  runtime::spawn(executor, run_telemetry_flush_loop(std::move(parts)), "telemetry flush");
}

}  // namespace tv::telemetry
