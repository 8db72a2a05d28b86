#include "auth/secret/secret_token_store.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace tv::auth {
namespace {

constexpr const char* account_name = "refresh-token";
constexpr const char* unavailable = "keychain unavailable";

const SecretSchema* schema() {
  // Matched by its attributes only, so items stored by other tools under
  // the same attributes are found too.
  static const SecretSchema value = {
      "mn.taviren.voice.RefreshToken",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct PasswordDeleter {
  void operator()(gchar* password) const { secret_password_free(password); }
};

struct ServiceDeleter {
  void operator()(SecretService* service) const { g_object_unref(service); }
};

// Whether a Secret Service answers on the session bus; the error text when not.
std::optional<std::string> unavailable_reason() {
  GError* raw = nullptr;
  std::unique_ptr<SecretService, ServiceDeleter> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!service || error) return std::string(unavailable);
  return std::nullopt;
}

std::string message_of(const ErrorPtr& error) {
  return error && error->message ? std::string(error->message) : std::string("keychain error");
}

}  // namespace

SecretTokenStore::SecretTokenStore(std::string service) : service_(std::move(service)) {}

std::expected<std::optional<std::string>, std::string> SecretTokenStore::get() {
  if (auto reason = unavailable_reason()) return std::unexpected(*reason);
  GError* raw = nullptr;
  std::unique_ptr<gchar, PasswordDeleter> password(secret_password_lookup_sync(
      schema(), nullptr, &raw, "service", service_.c_str(), "account", account_name, nullptr));
  ErrorPtr error(raw);
  if (error) return std::unexpected(message_of(error));
  if (!password) return std::optional<std::string>();
  return std::optional<std::string>(password.get());
}

std::expected<void, std::string> SecretTokenStore::set(const std::string& token) {
  if (auto reason = unavailable_reason()) return std::unexpected(*reason);
  GError* raw = nullptr;
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Taviren Voice sign-in",
                                               token.c_str(), nullptr, &raw, "service", service_.c_str(),
                                               "account", account_name, nullptr);
  ErrorPtr error(raw);
  if (error || !stored) return std::unexpected(message_of(error));
  return {};
}

void SecretTokenStore::remove() {
  GError* raw = nullptr;
  secret_password_clear_sync(schema(), nullptr, &raw, "service", service_.c_str(), "account", account_name,
                             nullptr);
  ErrorPtr error(raw);
}

}  // namespace tv::auth
