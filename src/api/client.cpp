#include "api/client.hpp"

#include "json/fields.hpp"
#include "json/write.hpp"

#include <chrono>

namespace tv::api {

ApiClient::ApiClient(ApiConfig config, std::string installation_id, net::HttpClient http)
    : api_base_(trim_trailing_slashes(config.api_base)),
      installation_id_(std::move(installation_id)),
      http_(std::move(http)),
      config_(std::move(config)) {}

std::string ApiClient::url(std::string_view path) const { return api_base_ + "/v1" + std::string(path); }

net::HttpClient make_api_http_client(std::string_view version) {
  using namespace std::chrono_literals;
  auto client = net::HttpClient::create(
      {.user_agent = "TavirenVoice/" + std::string(version), .connect_timeout = 5000ms, .timeout = 15000ms});
  return client ? std::move(*client) : net::HttpClient();
}

net::HttpRequest with_installation_id(net::HttpRequest request, const std::string& installation_id) {
  request.header("x-installation-id", installation_id);
  return request;
}

net::HttpRequest with_bearer(net::HttpRequest request, std::string_view access_token) {
  request.header("Authorization", "Bearer " + std::string(access_token));
  return request;
}

net::HttpRequest json_request(std::string method, std::string url, const json::Json& body) {
  net::HttpRequest request{.method = std::move(method), .url = std::move(url)};
  request.json_body(json::write(body));
  return request;
}

std::optional<std::string> read_error_code(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::nullopt;
  auto outer = json::Record::of(*doc, doc->value(), "struct ErrorBody");
  if (!outer) return std::nullopt;
  auto inner = outer->record("error", "struct ErrorInner");
  if (!inner) return std::nullopt;
  auto code = inner->required<std::string>("code");
  if (!code) return std::nullopt;
  return std::move(*code);
}

ApiReply read_api_reply(const net::HttpResponse& reply, json::BadText bad_text) {
  auto status = reply.status();
  if (status >= 500 && status <= 599) return std::unexpected(ApiError::unreachable());
  if (status >= 200 && status <= 299) {
    if (status == 204) return std::optional<json::Document>();
    auto doc = json::parse(reply.body, bad_text);
    if (!doc) return std::unexpected(ApiError::unreachable());
    return std::optional<json::Document>(std::move(*doc));
  }
  return std::unexpected(ApiError::with_status(status, read_error_code(reply.body).value_or("INTERNAL_ERROR")));
}

boost::asio::awaitable<ApiReply> api_send(const ApiClient& client, net::HttpRequest request,
                                          json::BadText bad_text) {
  auto labelled = with_installation_id(std::move(request), client.installation_id());
  auto reply = co_await client.http().send(std::move(labelled));
  if (!reply && reply.error() == net::HttpError::ReplyTooLarge)
    co_return std::unexpected(ApiError::reply_too_large());
  if (!reply) co_return std::unexpected(ApiError::unreachable());
  co_return read_api_reply(*reply, bad_text);
}

boost::asio::awaitable<std::expected<json::Document, ApiError>> api_fetch_json(const ApiClient& client,
                                                                               net::HttpRequest request) {
  auto reply = co_await api_send(client, std::move(request));
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (!*reply) co_return std::unexpected(ApiError::unreachable());
  co_return std::move(**reply);
}

}  // namespace tv::api
