/*
 * Binds the pages' history commands to the local database. Each handler passes its arguments to a
 * coroutine, which calls the history functions and hands a database error back unchanged. Edits
 * and deletions also carry the current time from the local clock.
 */
#include "commands/history/history_commands.hpp"

#include "desktop/command_binder.hpp"
#include "history/edit.hpp"
#include "util/unicode.hpp"

namespace tv::desktop {
// Lets the binder turn the page's "query" argument into a HistoryQuery; an error text from the
// parser rejects the argument.
template <>
struct ArgReader<history::HistoryQuery> {
  static std::expected<history::HistoryQuery, std::string> read(const json::Document& doc,
                                                                const json::Json& value) {
    return history::history_query_from_json(doc, value);
  }
};
}  // namespace tv::desktop

namespace tv::commands {

// The query is taken by value, so it lives in the coroutine's frame across the suspension; `local`
// is a reference and has to be kept alive by the caller.
runtime::Task<std::expected<nlohmann::ordered_json, db::DbError>> history_list(const state::Local& local,
                                                                               history::HistoryQuery query) {
  auto page = co_await history::list_history(local.db, std::move(query));
  if (!page) co_return std::unexpected(std::move(page.error()));
  co_return history::history_page_json(*page);
}

runtime::Task<std::expected<bool, db::DbError>> history_update(const state::Local& local, std::string id,
                                                               std::optional<std::string> processed_text) {
  // Stays empty for an absent text and for one of white space only: " hi " is stored as "hi",
  // while "  " clears the text just as no argument does.
  std::optional<std::string> text;
  if (processed_text) {
    const auto trimmed = util::trim_white_space(*processed_text);
    if (!trimmed.empty()) text.emplace(trimmed);
  }
  co_return co_await history::update_history(local.db, std::move(id), std::move(text), local.clock->now_ms());
}

runtime::Task<std::expected<bool, db::DbError>> history_delete(const state::Local& local, std::string id) {
  co_return co_await history::delete_history(local.db, std::move(id), local.clock->now_ms());
}

std::expected<void, std::string> register_history_commands(desktop::CommandRouter& router, HistoryParts parts) {
  if (auto required = desktop::require_parts("history", parts.members()); !required) return required;
  // The handler's captured pointer keeps alive the object that the coroutine refers to; the same
  // holds for the two handlers below.
  desktop::bind_task(router, "history_list", {"query"}, [local = parts.local](history::HistoryQuery query) {
    return history_list(*local, std::move(query));
  });
  // The second parameter is optional, so a call without "processedText" is a request to clear it.
  desktop::bind_task(router, "history_update", {"id", "processedText"},
                     [local = parts.local](std::string id, std::optional<std::string> processed_text) {
                       return history_update(*local, std::move(id), std::move(processed_text));
                     });
  desktop::bind_task(router, "history_delete", {"id"},
                     [local = parts.local](std::string id) { return history_delete(*local, std::move(id)); });
  return {};
}

}  // namespace tv::commands
