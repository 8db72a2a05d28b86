#include "commands/history/history_commands.hpp"

#include "db/error.hpp"
#include "history/edit.hpp"
#include "util/unicode.hpp"

namespace tv::commands {
namespace {

template <class T>
std::expected<T, std::string> as_reply(std::expected<T, db::DbError> result) {
  if (!result) return std::unexpected(db::db_error_text(result.error()));
  return std::move(*result);
}

}  // namespace

runtime::Task<std::expected<nlohmann::ordered_json, std::string>> history_list(
    const state::Local& local, history::HistoryQuery query) {
  auto page = co_await history::list_history(local.db, std::move(query));
  if (!page) co_return std::unexpected(db::db_error_text(page.error()));
  co_return history::history_page_json(*page);
}

runtime::Task<std::expected<bool, std::string>> history_update(
    const state::Local& local, std::string id, std::optional<std::string> processed_text) {
  std::optional<std::string> text;
  if (processed_text) {
    const auto trimmed = util::trim_white_space(*processed_text);
    if (!trimmed.empty()) text.emplace(trimmed);
  }
  co_return as_reply(co_await history::update_history(local.db, std::move(id), std::move(text),
                                                      local.clock->now_ms()));
}

runtime::Task<std::expected<bool, std::string>> history_delete(const state::Local& local,
                                                               std::string id) {
  co_return as_reply(
      co_await history::delete_history(local.db, std::move(id), local.clock->now_ms()));
}

}  // namespace tv::commands
