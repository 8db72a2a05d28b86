#include "sync/sync_api.hpp"

#include "json/fields.hpp"

namespace tv::sync {

using json::FieldError;
using json::Record;

std::expected<BatchResponse, FieldError> read_batch_response(const json::Document& doc) {
  auto record = Record::of(doc, doc.value(), "struct BatchResponse");
  if (!record) return std::unexpected(std::move(record.error()));
  auto results = record->member("results");
  if (!results) return std::unexpected(std::move(results.error()));
  if (*results == nullptr) return std::unexpected(json::missing_field("results"));
  if (!(*results)->is_array()) return std::unexpected(json::invalid_type(**results, "a sequence"));
  BatchResponse response;
  for (const auto& element : **results) {
    auto result = Record::of(doc, element, "struct BatchResult");
    if (!result) return std::unexpected(std::move(result.error()));
    auto id = result->required<std::string>("id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto status = result->required<std::string>("status");
    if (!status) return std::unexpected(std::move(status.error()));
    response.results.push_back({std::move(*id), std::move(*status)});
  }
  return response;
}

std::expected<ChangesResponse, FieldError> read_changes_response(const json::Document& doc) {
  auto record = Record::of(doc, doc.value(), "struct ChangesResponse");
  if (!record) return std::unexpected(std::move(record.error()));
  auto changes = record->member("changes");
  if (!changes) return std::unexpected(std::move(changes.error()));
  if (*changes == nullptr) return std::unexpected(json::missing_field("changes"));
  if (!(*changes)->is_array()) return std::unexpected(json::invalid_type(**changes, "a sequence"));
  auto cursor = record->optional<std::string>("cursor");
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  auto has_more = record->required<bool>("hasMore");
  if (!has_more) return std::unexpected(std::move(has_more.error()));
  auto reset = record->required<bool>("resetRequired");
  if (!reset) return std::unexpected(std::move(reset.error()));
  ChangesResponse page;
  page.changes.assign((*changes)->begin(), (*changes)->end());
  page.cursor = std::move(*cursor);
  page.has_more = *has_more;
  page.reset_required = *reset;
  return page;
}

}  // namespace tv::sync
