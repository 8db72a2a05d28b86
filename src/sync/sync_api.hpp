#pragma once
// The interface through which the sync reaches the service, its replies and
// the context every upload carries.

#include "json/fields.hpp"
#include "json/read.hpp"
#include "runtime/task.hpp"
#include "sync/sync_error.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tv::sync {

// Generic maps (items, transcription records): std::map orders the members
// by ascending byte order of their keys, as the service expects them.
using GenericJson = nlohmann::json;

// Built once when the worker starts.
struct SyncContext {
  std::string app_version;
  std::string platform;  // api::platform_name
};

struct BatchResult {
  std::string id;
  std::string status;
  bool operator==(const BatchResult&) const = default;
};

struct BatchResponse {
  std::vector<BatchResult> results;
};

struct ChangesResponse {
  std::vector<json::Json> changes;
  std::optional<std::string> cursor;  // null and absent both mean none
  bool has_more = false;
  bool reset_required = false;
};

// Strict readers: a required member missing, of the wrong type or given
// twice makes the reply unreadable.
std::expected<BatchResponse, json::FieldError> read_batch_response(const json::Document& doc);
std::expected<ChangesResponse, json::FieldError> read_changes_response(const json::Document& doc);

// Changes asked for a page unless a reply was too large to read.
inline constexpr int changes_page_size = 200;
// A page of one change may pass the API client's usual reply limit up to
// this: the one change cannot be asked for in parts, and the cursor cannot
// move past it unread.
inline constexpr std::size_t single_change_reply_limit = 32u << 20;

class SyncApi {
 public:
  virtual ~SyncApi() = default;
  // POST "/transcriptions/batch" {"items": [...]}.
  virtual runtime::Task<std::expected<BatchResponse, SyncError>> post_batch(std::vector<GenericJson> items) = 0;
  // GET "/transcriptions/changes?limit=N[&cursor=…]".
  virtual runtime::Task<std::expected<ChangesResponse, SyncError>> fetch_changes(std::optional<std::string> cursor,
                                                                                 int limit) = 0;
};

}  // namespace tv::sync
