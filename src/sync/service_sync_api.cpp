#include "sync/service_sync_api.hpp"

#include "api/client.hpp"
#include "json/write.hpp"

namespace tv::sync {
namespace {

// The reply of a request as a record: no token, no answer, 204 or a body
// that is not the record are Offline; refusals as from_api_error says.
template <class Record, class Read>
runtime::Task<std::expected<Record, SyncError>> send(auth::AuthManager& auth, net::HttpRequest request, Read read) {
  auto sent = co_await auth.send_authorised(std::move(request));
  if (!sent) co_return std::unexpected(SyncError::offline());
  auto& reply = *sent;
  if (!reply) co_return std::unexpected(from_api_error(reply.error()));
  if (!*reply) co_return std::unexpected(SyncError::offline());
  auto record = read(**reply);
  if (!record) co_return std::unexpected(SyncError::offline());
  co_return std::move(*record);
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        byte == '*' || byte == '-' || byte == '.' || byte == '_') {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

std::string changes_query(const std::optional<std::string>& cursor, int limit) {
  std::string query = "limit=" + std::to_string(limit);
  if (cursor) query += "&cursor=" + form_encode(*cursor);
  return query;
}

runtime::Task<std::expected<BatchResponse, SyncError>> ServiceSyncApi::post_batch(std::vector<GenericJson> items) {
  GenericJson body = GenericJson::object();
  body["items"] = std::move(items);
  auto request = api::json_request("POST", api_->url("/transcriptions/batch"), json::Json(body));
  auto sent = co_await send<BatchResponse>(*auth_, std::move(request), read_batch_response);
  co_return sent;
}

runtime::Task<std::expected<ChangesResponse, SyncError>> ServiceSyncApi::fetch_changes(
    std::optional<std::string> cursor, int limit) {
  net::HttpRequest request{.method = "GET",
                           .url = api_->url("/transcriptions/changes") + "?" + changes_query(cursor, limit)};
  if (limit == 1) request.max_reply_size = single_change_reply_limit;
  auto fetched = co_await send<ChangesResponse>(*auth_, std::move(request), read_changes_response);
  co_return fetched;
}

}  // namespace tv::sync
