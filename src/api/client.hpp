#pragma once
// The client of the service's REST API: every request the program sends to
// the service goes through it. Built once at set-up and shared by everything
// that calls the service.

#include "api/config.hpp"
#include "api/error.hpp"
#include "json/read.hpp"
#include "net/http_client.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tv::api {

class ApiClient {
 public:
  ApiClient(ApiConfig config, std::string installation_id, net::HttpClient http);

  const std::string& api_base() const { return api_base_; }
  const std::string& installation_id() const { return installation_id_; }
  const net::HttpClient& http() const { return http_; }
  const ApiConfig& config() const { return config_; }

  // The API base, "/v1" and `path` (which starts with "/").
  std::string url(std::string_view path) const;

 private:
  std::string api_base_;
  std::string installation_id_;
  net::HttpClient http_;
  ApiConfig config_;
};

// The service API's HTTP client: user agent "TavirenVoice/<version>", 5 s to
// connect, 15 s for each whole request. When that cannot be built, a client
// with default settings (no user agent, no time limits).
net::HttpClient make_api_http_client(std::string_view version);

net::HttpRequest with_installation_id(net::HttpRequest request, const std::string& installation_id);

using ApiReply = std::expected<std::optional<json::Document>, ApiError>;

// A reply turned into its value: 204 gives none, another 2xx the JSON of its
// body (read with `bad_text`), a 5xx or an unreadable 2xx Unreachable, any
// other status Status with the service's error code ("INTERNAL_ERROR" when
// its body has none).
ApiReply read_api_reply(const net::HttpResponse& reply, json::BadText bad_text = json::BadText::refuse);

// The `code` of an error body {"error":{"code":...}}, or none.
std::optional<std::string> read_error_code(std::string_view body);

// Adds the installation-id header, sends, and reads the reply.
boost::asio::awaitable<ApiReply> api_send(const ApiClient& client, net::HttpRequest request,
                                          json::BadText bad_text = json::BadText::refuse);
// The same; a success without content counts as Unreachable.
boost::asio::awaitable<std::expected<json::Document, ApiError>> api_fetch_json(const ApiClient& client,
                                                                               net::HttpRequest request);

// A request with "Authorization: Bearer <token>".
net::HttpRequest with_bearer(net::HttpRequest request, std::string_view access_token);
// A request to the API with a JSON body.
net::HttpRequest json_request(std::string method, std::string url, const json::Json& body);

}  // namespace tv::api
