#pragma once
// Test-side client of the local development service (tools/dev-service).
// Each DevService is a fresh, isolated tenant of the one running service, so
// tests that run in parallel never see each other's scripts or requests.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::test {

struct RecordedRequest {
  std::string method;
  std::string path;        // relative to the tenant, without the query
  std::string raw_query;   // as sent, without "?"
  nlohmann::json query;    // name -> first value
  nlohmann::json headers;  // lower-case names
  std::string body;        // as UTF-8 text
  int remote_port = 0;     // the client's port: equal for a reused connection

  // The header's value, or "" when it was not sent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // The body parsed as JSON (throws when it is not JSON).
  nlohmann::json json() const;
};

class DevService {
 public:
  // Opens a new tenant on the service started by the `dev_service` ctest
  // fixture (or the one named by TV_DEV_SERVICE_URL). Throws when none runs.
  DevService();
  // The default tenant (no prefix) of the service at `root`
  // ("http://127.0.0.1:8789"): the one a program reaches through its
  // built-in service settings. Its state is shared; reset() it first.
  static DevService default_tenant(std::string root);

  // The tenant's base URL: use it as the API base and the web base.
  const std::string& base_url() const { return base_; }
  // base_url() followed by path ("/v1/users/me").
  std::string url(std::string_view path) const;

  // Scripts the reply of a route until replaced or reset. Members: "method"
  // (default any), "path", "status", "headers", one of "json"/"body"/
  // "bodyBase64", "delayMs", "chunks" [{"data"|"json"|"base64", "delayMs"}],
  // "close" ("end", "abort", "hang").
  void script(const nlohmann::json& reply) const;
  // Queues a reply used once, before any standing one of the route.
  void script_once(nlohmann::json reply) const;
  void unscript(std::string_view method, std::string_view path) const;

  // The requests this tenant received, oldest first, optionally filtered.
  std::vector<RecordedRequest> requests(std::string_view method = {}, std::string_view path = {}) const;
  void clear_requests() const;
  // Drops scripts, recorded requests and every area's state.
  void reset() const;

  // Calls an area's own control endpoint ("/account/..." under "/__control")
  // and returns its JSON reply (null for an empty one).
  nlohmann::json control(std::string_view method, std::string_view path,
                         const nlohmann::json& body = nullptr) const;

 private:
  explicit DevService(std::string base) : base_(std::move(base)) {}

  std::string base_;
};

}  // namespace tv::test
