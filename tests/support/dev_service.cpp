/*
 * Talks to the dev service's control endpoints over HTTP for the tests: scripting replies, reading
 * back recorded requests and resetting. Every method builds its address with url(), which puts the
 * tenant's prefix in front, and sends it through call(), which opens a new curl handle each time
 * and blocks until the answer is there. A failed transfer or a status of 300 and above throws, so
 * the methods do not check for errors themselves.
 */
#include "support/dev_service.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

namespace tv::test {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl may deliver a body in several pieces, so each is appended. Returning any other count
// than it passed would make it abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct Reply {
  long status = 0;
  std::string body;
};

Reply call(std::string_view method, const std::string& url, const std::string* body) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  Reply reply;
  std::string method_text(method);
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // This replaces only the method's word in the request. With a null `body`, a POST or DELETE goes
  // out with no content.
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method_text.c_str());
  // The star turns off proxies for all hosts, including those set in the environment.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  if (body) {
    // libcurl copies neither the header list nor the body, so both must stay alive until the
    // transfer has ended.
    headers.reset(curl_slist_append(nullptr, "content-type: application/json"));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    throw std::runtime_error("dev-service control call failed: " + std::string(curl_easy_strerror(code)));
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  // Redirects are not followed by default, so a 3xx answer counts as a failure too.
  if (reply.status >= 300) {
    throw std::runtime_error("dev-service control call " + method_text + " " + url + " answered " +
                             std::to_string(reply.status) + ": " + reply.body);
  }
  return reply;
}

std::string service_root() {
  // The variable wins over the file, but one that is set and empty is ignored.
  if (const char* env = std::getenv("TV_DEV_SERVICE_URL"); env && *env) return env;
  std::ifstream file(TV_DEV_SERVICE_URL_FILE);
  std::string url;
  // Reads one word, so a newline at the end of the file does not get into the address.
  if (!(file >> url) || url.empty()) {
    throw std::runtime_error(
        "the dev service is not running: start it through the dev_service ctest fixture "
        "or set TV_DEV_SERVICE_URL (" TV_DEV_SERVICE_URL_FILE " is missing)");
  }
  return url;
}

// Twenty hex digits carry 80 random bits, so test programs running side by side need no agreement
// to get different tenants.
std::string new_tenant_id() {
  static constexpr char digits[] = "0123456789abcdef";
  std::random_device random;
  std::string id;
  for (int i = 0; i < 20; ++i) id += digits[random() % 16];
  return id;
}

// Percent-encodes a value for a query string: "/a b" becomes "%2Fa%20b", so a path cannot be mixed
// up with the query's own signs.
std::string encode(std::string_view text) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  char* escaped = curl_easy_escape(curl.get(), text.data(), static_cast<int>(text.size()));
  std::string out(escaped);
  // The escaped text was allocated by libcurl and has to go back through its own function, after
  // the copy above.
  curl_free(escaped);
  return out;
}

}  // namespace

// The name must match the recorded key exactly, upper and lower case included. A missing header
// gives an empty string just as an empty one does; has_header() tells them apart.
std::string RecordedRequest::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it != headers.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool RecordedRequest::has_header(std::string_view name) const { return headers.contains(std::string(name)); }

// Throws when the recorded body is not valid JSON, an empty one included.
nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body); }

DevService::DevService() : base_(service_root() + "/__t/" + new_tenant_id()) {}

// Uses `root` as it is, without a tenant prefix, so paths are appended directly to it.
DevService DevService::default_tenant(std::string root) { return DevService(std::move(root)); }

std::string DevService::url(std::string_view path) const { return base_ + std::string(path); }

void DevService::script(const nlohmann::json& reply) const {
  std::string body = reply.dump();
  call("POST", url("/__control/script"), &body);
}

// The reply is taken by value, so the added mark does not show in the caller's object.
void DevService::script_once(nlohmann::json reply) const {
  reply["once"] = true;
  script(reply);
}

void DevService::unscript(std::string_view method, std::string_view path) const {
  call("DELETE", url("/__control/script?method=" + encode(method) + "&path=" + encode(path)), nullptr);
}

// An empty filter is left out of the query. Method "POST" with path "/a" asks for
// "method=POST&path=%2Fa".
std::vector<RecordedRequest> DevService::requests(std::string_view method, std::string_view path) const {
  std::string query;
  if (!method.empty()) query += "method=" + encode(method) + "&";
  if (!path.empty()) query += "path=" + encode(path);
  auto list = nlohmann::json::parse(call("GET", url("/__control/requests?" + query), nullptr).body);
  std::vector<RecordedRequest> out;
  for (const auto& item : list) {
    // A missing field throws here, except the port, which falls back to 0.
    out.push_back({item.at("method").get<std::string>(), item.at("path").get<std::string>(),
                   item.at("rawQuery").get<std::string>(), item.at("query"), item.at("headers"),
                   item.at("body").get<std::string>(), item.value("remotePort", 0)});
  }
  return out;
}

void DevService::clear_requests() const { call("DELETE", url("/__control/requests"), nullptr); }

void DevService::reset() const { call("POST", url("/__control/reset"), nullptr); }

nlohmann::json DevService::control(std::string_view method, std::string_view path,
                                   const nlohmann::json& body) const {
  // A null body sends none at all, while an empty object sends "{}", as AuthHarness does for a new
  // session. An answer without content comes back as null, since parsing it would throw.
  std::string text = body.is_null() ? std::string() : body.dump();
  Reply reply = call(method, url("/__control" + std::string(path)), body.is_null() ? nullptr : &text);
  return reply.body.empty() ? nlohmann::json() : nlohmann::json::parse(reply.body);
}

}  // namespace tv::test
