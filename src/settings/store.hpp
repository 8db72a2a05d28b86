#pragma once
// The settings record in the `settings` table, as one JSON text under "app".

#include "db/db.hpp"
#include "settings/settings.hpp"

namespace tv::settings {

// The stored record; the defaults when there is none or it cannot be read
// at all, and for each member that does not read (the others keep their
// stored values). A row with such a member is left as it is, copied under
// "app.unreadable" (which saving never touches) and logged at WARN with the
// member at fault. Only a database failure is an error.
runtime::Task<std::expected<Settings, db::DbError>> load_settings(db::Db db);

// Stores the record. The copy held in memory is the caller's to replace.
runtime::Task<std::expected<void, db::DbError>> save_settings(db::Db db, Settings settings);

}  // namespace tv::settings
