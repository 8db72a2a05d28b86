#include "commands/history/history_commands.hpp"

#include "desktop/command_binder.hpp"
#include "history/edit.hpp"
#include "util/unicode.hpp"

namespace tv::desktop {
template <>
struct ArgReader<history::HistoryQuery> {
  static std::expected<history::HistoryQuery, std::string> read(const json::Document& doc,
                                                                const json::Json& value) {
    return history::history_query_from_json(doc, value);
  }
};
}  // namespace tv::desktop

namespace tv::commands {

runtime::Task<std::expected<nlohmann::ordered_json, db::DbError>> history_list(const state::Local& local,
                                                                               history::HistoryQuery query) {
  auto page = co_await history::list_history(local.db, std::move(query));
  if (!page) co_return std::unexpected(std::move(page.error()));
  co_return history::history_page_json(*page);
}

runtime::Task<std::expected<bool, db::DbError>> history_update(const state::Local& local, std::string id,
                                                               std::optional<std::string> processed_text) {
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

void register_history_commands(desktop::CommandRouter& router) {
  desktop::bind_task(router, "history_list", {"local", "query"}, history_list);
  desktop::bind_task(router, "history_update", {"local", "id", "processedText"}, history_update);
  desktop::bind_task(router, "history_delete", {"local", "id"}, history_delete);
}

}  // namespace tv::commands
