#pragma once
// A real "voice.db" full of dictations, and damage done to it on purpose:
// a page overwritten with bytes that are no b-tree page at all.

#include "db/open.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tv::testing {

// Opens (and migrates) `file`, adds `rows` dictations ("id-<n>", the text
// "сайн байна уу <n>", created within one minute) and leaves every page in
// the file itself, none in the write-ahead log.
inline void write_dictations(const std::filesystem::path& file, int rows) {
  auto c = db::open_database(file);
  if (!c) throw std::runtime_error(c.error().message);
  c->exec("BEGIN");
  SQLite::Statement insert(*c,
                           "INSERT INTO history (id, created_at, updated_at, mode, original_text, stt_engine, "
                           "word_count) VALUES (?1, ?2, ?2, 'FREE', ?3, 'google-cloud', 3)");
  for (int i = 0; i < rows; ++i) {
    insert.bind(1, "id-" + std::to_string(i));
    insert.bind(2, "2026-01-01T00:00:" + std::to_string(10 + i % 50) + ".000Z");
    insert.bind(3, "сайн байна уу " + std::to_string(i));
    insert.exec();
    insert.reset();
  }
  c->exec("COMMIT");
  c->exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Overwrites the page `query` names (one row, one page number) in the closed
// `file`.
inline void overwrite_page(const std::filesystem::path& file, const std::string& query) {
  long long page = 0;
  long long size = 0;
  {
    SQLite::Database c(file.string(), SQLite::OPEN_READONLY);
    page = c.execAndGet(query).getInt64();
    size = c.execAndGet("PRAGMA page_size").getInt64();
  }
  std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
  bytes.seekp((page - 1) * size);
  const std::string garbage(static_cast<std::size_t>(size), '\x5A');
  bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

}  // namespace tv::testing
