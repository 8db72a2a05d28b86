#include "auth/secret/secret_token_store.hpp"

#include <gcrypt.h>
#include <libsecret/secret.h>

#include <memory>
#include <mutex>

namespace tv::auth {
namespace {

constexpr const char* account_name = "refresh-token";
constexpr const char* unavailable = "keychain unavailable";

const SecretSchema* schema() {
  // Matched by its attributes only, so items stored by other tools under
  // the same attributes are found too.
  static const SecretSchema value = {"mn.taviren.voice.RefreshToken",
                                     SECRET_SCHEMA_DONT_MATCH_NAME,
                                     {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                     0,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
  return &value;
}

// libsecret shares one service connection and its encrypted session between
// all callers and is not safe to enter from several threads at once; the
// blocking pool would do that. Every keychain call takes this lock.
std::mutex keychain_calls;

// libgcrypt (the session cipher of libsecret, also used by WebKit) must be
// initialised by the program, once, before other threads use it: libraries
// that find it uninitialised set it up themselves, and two doing so at once
// (libsecret on a pool thread installs its own allocators) corrupt the heap.
void initialise_gcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
    gcry_check_version(nullptr);
    // Key material of the session stays in locked memory; no warning on
    // stderr where locking is not allowed.
    gcry_control(GCRYCTL_SUSPEND_SECMEM_WARN);
    gcry_control(GCRYCTL_INIT_SECMEM, 65536, 0);
    gcry_control(GCRYCTL_RESUME_SECMEM_WARN);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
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

SecretTokenStore::SecretTokenStore(std::string service) : service_(std::move(service)) { initialise_gcrypt(); }

std::expected<std::optional<std::string>, std::string> SecretTokenStore::get() {
  std::lock_guard lock(keychain_calls);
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
  std::lock_guard lock(keychain_calls);
  if (auto reason = unavailable_reason()) return std::unexpected(*reason);
  GError* raw = nullptr;
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Taviren Voice sign-in",
                                               token.c_str(), nullptr, &raw, "service", service_.c_str(), "account",
                                               account_name, nullptr);
  ErrorPtr error(raw);
  if (error || !stored) return std::unexpected(message_of(error));
  return {};
}

void SecretTokenStore::remove() {
  std::lock_guard lock(keychain_calls);
  GError* raw = nullptr;
  secret_password_clear_sync(schema(), nullptr, &raw, "service", service_.c_str(), "account", account_name,
                             nullptr);
  ErrorPtr error(raw);
}

}  // namespace tv::auth
