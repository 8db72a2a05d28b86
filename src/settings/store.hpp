#pragma once
// The settings record in the `settings` table, as one JSON text under "app".

#include "db/db.hpp"
#include "settings/settings.hpp"

namespace tv::settings {

// The stored record; the defaults when there is none or it cannot be read
// at all, and for each member that does not read or lies outside its limit
// (the others keep their stored values; read_stored_settings_leniently). A
// row with such a member is left as it is, copied under "app.unreadable"
// unless an earlier one is kept there (saving never touches it), and logged
// at WARN naming the member at fault and why, never its value. A row
// another writer stored as a blob is read as the text its bytes hold. Only a
// database failure is an error.
runtime::Task<std::expected<Settings, db::DbError>> load_settings(db::Db db);

// Stores the record as text, with the members of the row it replaces that
// this build does not know (stored_settings_json). The copy held in memory is
// the caller's to replace.
runtime::Task<std::expected<void, db::DbError>> save_settings(db::Db db, Settings settings);

}  // namespace tv::settings
