#pragma once
// An AuthManager wired to a fresh tenant of the dev service, a manual clock,
// an in-memory token store and a "kv.json" in a temporary directory.

#include "api/client.hpp"
#include "auth/auth_manager.hpp"
#include "kv/kv_store.hpp"
#include "runtime/runtime.hpp"
#include "support/dev_service.hpp"
#include "support/temp_dir.hpp"
#include "support/memory_token_store.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tv::test {

struct AuthHarness {
  runtime::Runtime runtime{{.workers = 2, .blocking_threads = 2}};
  DevService service;
  std::filesystem::path dir = make_temp_dir();
  std::shared_ptr<runtime::ManualClock> clock = std::make_shared<runtime::ManualClock>(1'700'000'000'000);
  std::shared_ptr<auth::MemoryTokenStore> tokens = std::make_shared<auth::MemoryTokenStore>();
  std::shared_ptr<kv::KvStore> kv = kv::KvStore::open(dir / "kv.json");
  std::shared_ptr<api::ApiClient> api;
  std::shared_ptr<auth::AuthManager> manager;

  // `store` replaces the in-memory token store (a real keychain).
  explicit AuthHarness(std::optional<std::string> api_base = std::nullopt,
                       std::shared_ptr<auth::TokenStore> store = nullptr) {
    api::ApiConfig config{api_base.value_or(service.base_url()), service.base_url(), "0.3.1"};
    api = std::make_shared<api::ApiClient>(config, "install-1", api::make_api_http_client(config.version));
    manager = auth::AuthManager::make(
        {api, store ? std::move(store) : tokens, kv, clock, runtime.executor(), &runtime.blocking()});
  }
  ~AuthHarness() {
    runtime.shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  template <class T>
  T run(runtime::Task<T> task) {
    return runtime::block_on(runtime, std::move(task));
  }

  // A session made at the service without the browser; its refresh token
  // is put in the keychain. Returns the refresh token.
  std::string stored_session() {
    auto session = service.control("POST", "/account/session", nlohmann::json::object());
    std::string refresh = session.at("refreshToken").get<std::string>();
    tokens->set(refresh);
    return refresh;
  }
};

}  // namespace tv::test
