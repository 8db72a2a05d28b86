/*
 * Holds the SQL that migrate() runs and the version that open_database() compares a file with.
 * Both come from one array: migrate() runs the entries after the file's `user_version`, and the
 * array's size is the newest version this build knows. With three steps, a new file at 0 runs all
 * of them, a file at 2 runs only the third, and a file at 4 is refused as newer.
 */
#pragma once
// The schema of "voice.db", as versioned steps: step N brings `user_version`
// from N-1 to N. Steps are only ever appended; a released step never changes.

#include <array>
#include <string_view>

namespace tv::db {

// history_fts is an external-content index: it reads the text from history by rowid, so only the
// triggers keep the two in step. An FTS5 'delete' row must carry the very values that were
// indexed, hence the same coalesce in every trigger. The ON DELETE CASCADE of ai_results works
// only on connections with foreign_keys switched on.
inline constexpr std::string_view kStep1 = R"sql(CREATE TABLE history (
  id                TEXT PRIMARY KEY,
  created_at        TEXT NOT NULL,
  updated_at        TEXT NOT NULL,
  mode              TEXT NOT NULL CHECK (mode IN ('FREE','AI')),
  original_text     TEXT NOT NULL,
  processed_text    TEXT,
  operation         TEXT,
  processing_status TEXT NOT NULL DEFAULT 'none',
  ai_model          TEXT,
  stt_engine        TEXT NOT NULL,
  word_count        INTEGER NOT NULL,
  audio_duration_ms INTEGER,
  target_app        TEXT,
  sync_status       TEXT NOT NULL DEFAULT 'local_only'
                    CHECK (sync_status IN ('pending','synced','failed','local_only')),
  deleted_at        TEXT
);
CREATE INDEX idx_history_created ON history(created_at DESC);

CREATE VIRTUAL TABLE history_fts USING fts5(
  original_text, processed_text, content='history', content_rowid='rowid'
);
CREATE TRIGGER history_ai AFTER INSERT ON history BEGIN
  INSERT INTO history_fts(rowid, original_text, processed_text)
  VALUES (new.rowid, new.original_text, coalesce(new.processed_text, ''));
END;
CREATE TRIGGER history_ad AFTER DELETE ON history BEGIN
  INSERT INTO history_fts(history_fts, rowid, original_text, processed_text)
  VALUES ('delete', old.rowid, old.original_text, coalesce(old.processed_text, ''));
END;
CREATE TRIGGER history_au AFTER UPDATE OF original_text, processed_text ON history BEGIN
  INSERT INTO history_fts(history_fts, rowid, original_text, processed_text)
  VALUES ('delete', old.rowid, old.original_text, coalesce(old.processed_text, ''));
  INSERT INTO history_fts(rowid, original_text, processed_text)
  VALUES (new.rowid, new.original_text, coalesce(new.processed_text, ''));
END;

CREATE TABLE ai_results (
  id          TEXT PRIMARY KEY,
  history_id  TEXT NOT NULL REFERENCES history(id) ON DELETE CASCADE,
  operation   TEXT NOT NULL,
  tone        TEXT NOT NULL,
  text        TEXT NOT NULL,
  model       TEXT NOT NULL,
  selected    INTEGER NOT NULL DEFAULT 0,
  edited      INTEGER NOT NULL DEFAULT 0,
  created_at  TEXT NOT NULL
);
CREATE INDEX idx_ai_results_history ON ai_results(history_id);

CREATE TABLE telemetry_queue (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  payload    TEXT NOT NULL,
  created_at TEXT NOT NULL
);

CREATE TABLE sync_queue (
  id              INTEGER PRIMARY KEY AUTOINCREMENT,
  entity          TEXT NOT NULL,
  entity_id       TEXT NOT NULL,
  op              TEXT NOT NULL CHECK (op IN ('upsert','delete')),
  attempts        INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TEXT NOT NULL,
  last_error      TEXT,
  UNIQUE(entity, entity_id, op)
);

CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE kv       (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// The index on at_ms lets queries by time range avoid reading the whole table.
inline constexpr std::string_view kStep2 = R"sql(CREATE TABLE dictation_log (
  at_ms     INTEGER NOT NULL,
  words     INTEGER NOT NULL,
  speech_ms INTEGER NOT NULL
);
CREATE INDEX idx_dictation_log_at ON dictation_log(at_ms);
)sql";

// SQLite accepts a NOT NULL column on an existing table only with a non-null default; rows already
// stored then read as 'mn-MN'.
inline constexpr std::string_view kStep3 =
    "ALTER TABLE history ADD COLUMN language TEXT NOT NULL DEFAULT 'mn-MN';\n";

// Position is meaning: entry 0 is step 1. Raise the size together with the list, since a size
// larger than the list would add empty steps that still advance `user_version`.
inline constexpr std::array<std::string_view, 3> kMigrationSteps{kStep1, kStep2, kStep3};

// Signed, to match the type schema_version() returns.
inline constexpr long long kSchemaVersion = static_cast<long long>(kMigrationSteps.size());

}  // namespace tv::db
