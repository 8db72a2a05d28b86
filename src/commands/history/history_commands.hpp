#pragma once
// "history_list", "history_update" and "history_delete". Each fails with the
// database's error. `local` must outlive the call.

#include "db/error.hpp"
#include "desktop/command_router.hpp"
#include "history/list.hpp"
#include "state/local.hpp"
#include "desktop/required_parts.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace tv::commands {

// The page as {"items":[…],"nextCursor":…}.
runtime::Task<std::expected<nlohmann::ordered_json, db::DbError>> history_list(const state::Local& local,
                                                                               history::HistoryQuery query);

// `processed_text` is trimmed of white space; empty or absent clears it.
// Replies whether a live row changed.
runtime::Task<std::expected<bool, db::DbError>> history_update(const state::Local& local, std::string id,
                                                               std::optional<std::string> processed_text);

// Replies whether a live row was deleted.
runtime::Task<std::expected<bool, db::DbError>> history_delete(const state::Local& local, std::string id);

struct HistoryParts {
  std::shared_ptr<const state::Local> local;

  // Each member once, for the registration's check.
  auto members() const { return desktop::part_members<HistoryParts>({{"local", local}}); }
};

// history_list, history_update, history_delete.
std::expected<void, std::string> register_history_commands(desktop::CommandRouter& router, HistoryParts parts);

}  // namespace tv::commands
