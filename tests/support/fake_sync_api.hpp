#pragma once
// A SyncApi that answers from scripts and remembers what it was sent.

#include "sync/sync_api.hpp"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tv::sync::testing {

class FakeSyncApi final : public SyncApi {
 public:
  using BatchReply = std::expected<BatchResponse, SyncError>;
  using PageReply = std::expected<ChangesResponse, SyncError>;

  // Answers each batch; by default every item "ok" under its id.
  std::function<BatchReply(const std::vector<GenericJson>& items)> on_batch = [](const auto& items) {
    return BatchReply(answer_all(items, "ok"));
  };
  // Pages handed out in order; once they run out, an empty last page.
  std::deque<PageReply> pages;

  // Run while a request is out, before it is answered (an edit, a switch).
  std::function<runtime::Task<void>()> during_batch;
  std::function<runtime::Task<void>()> during_fetch;

  std::vector<std::vector<GenericJson>> batches;          // every batch sent
  std::vector<std::optional<std::string>> cursors_asked;  // every page request's cursor
  std::vector<int> limits_asked;                          // and its limit

  static std::string item_id(const GenericJson& item) {
    return item.contains("transcription") ? item["transcription"]["id"].get<std::string>()
                                          : item["id"].get<std::string>();
  }
  static BatchResponse answer_all(const std::vector<GenericJson>& items, const std::string& status) {
    BatchResponse response;
    for (const auto& item : items) response.results.push_back({item_id(item), status});
    return response;
  }

  runtime::Task<BatchReply> post_batch(std::vector<GenericJson> items) override {
    batches.push_back(items);
    if (during_batch) co_await during_batch();
    co_return on_batch(items);
  }
  runtime::Task<PageReply> fetch_changes(std::optional<std::string> cursor, int limit) override {
    cursors_asked.push_back(cursor);
    limits_asked.push_back(limit);
    if (during_fetch) co_await during_fetch();
    if (pages.empty()) co_return PageReply(ChangesResponse{});
    PageReply next = std::move(pages.front());
    pages.pop_front();
    co_return next;
  }
};

}  // namespace tv::sync::testing
