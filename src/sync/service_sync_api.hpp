#pragma once
// SyncApi over the service's REST API, authorised by the signed-in account.

#include "api/client.hpp"
#include "auth/auth_manager.hpp"
#include "sync/sync_api.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace tv::sync {

class ServiceSyncApi final : public SyncApi {
 public:
  ServiceSyncApi(std::shared_ptr<const api::ApiClient> api, std::shared_ptr<auth::AuthManager> auth)
      : api_(std::move(api)), auth_(std::move(auth)) {}

  runtime::Task<std::expected<BatchResponse, SyncError>> post_batch(std::vector<GenericJson> items) override;
  runtime::Task<std::expected<ChangesResponse, SyncError>> fetch_changes(std::optional<std::string> cursor,
                                                                         int limit) override;

 private:
  std::shared_ptr<const api::ApiClient> api_;
  std::shared_ptr<auth::AuthManager> auth_;
};

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a
// space becomes "+", every other byte "%XX".
std::string form_encode(std::string_view text);

// "limit=N", then "&cursor=…" when there is a cursor.
std::string changes_query(const std::optional<std::string>& cursor, int limit = changes_page_size);

}  // namespace tv::sync
