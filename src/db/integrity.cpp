#include "db/integrity.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <string_view>
#include <vector>

namespace tv::db {
namespace {

// Findings beyond the first few say nothing more; the log stays short.
constexpr std::size_t kFindingsShown = 512;

std::string quick_check(SQLite::Database& connection) {
  SQLite::Statement check(connection, "PRAGMA quick_check");
  std::string findings;
  while (check.executeStep()) {
    if (!findings.empty()) findings += "; ";
    findings += check.getColumn(0).getString();
    if (findings.size() > kFindingsShown) break;
  }
  return findings;
}

std::string sql_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Reads every row of every ordinary table without an index: throws when one
// of them is damaged.
void read_every_table(SQLite::Database& connection) {
  std::vector<std::string> tables;
  SQLite::Statement names(connection,
                          "SELECT name FROM sqlite_schema WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%'");
  while (names.executeStep()) tables.push_back(names.getColumn(0).getString());
  for (const auto& table : tables) {
    SQLite::Statement rows(connection, "SELECT * FROM " + sql_identifier(table) + " NOT INDEXED");
    while (rows.executeStep()) {
    }
  }
}

struct IndexSql {
  std::string name;
  std::string sql;
};

std::vector<IndexSql> indexes_with_sql(SQLite::Database& connection) {
  std::vector<IndexSql> indexes;
  SQLite::Statement query(connection,
                          "SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL");
  while (query.executeStep()) indexes.push_back({query.getColumn(0).getString(), query.getColumn(1).getString()});
  return indexes;
}

// Takes the indexes out of the schema without touching their pages (DROP
// INDEX walks them and fails on the damage). Done on a connection of its own,
// so that `connection` sees the changed schema and reloads it.
void forget_indexes(const std::filesystem::path& file) {
  SQLite::Database surgeon(file, SQLite::OPEN_READWRITE);
  surgeon.exec("PRAGMA writable_schema = ON");
  surgeon.exec("BEGIN IMMEDIATE");
  surgeon.exec("DELETE FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL");
  SQLite::Statement version(surgeon, "PRAGMA schema_version");
  version.executeStep();
  const long long next = version.getColumn(0).getInt64() + 1;
  version.reset();
  surgeon.exec("PRAGMA schema_version = " + std::to_string(next));
  surgeon.exec("COMMIT");
  surgeon.exec("PRAGMA writable_schema = OFF");
}

}  // namespace

std::expected<IntegrityReport, DbError> check_and_rebuild_indexes(SQLite::Database& connection,
                                                                  const std::filesystem::path& file) {
  try {
    IntegrityReport report;
    std::string findings = quick_check(connection);
    if (findings == "ok") return report;
    report.intact = false;
    report.findings = std::move(findings);

    read_every_table(connection);
    const std::vector<IndexSql> indexes = indexes_with_sql(connection);
    forget_indexes(file);
    // Reading begins a transaction, which notices the other connection's
    // schema change and reloads the schema; a statement prepared before
    // that would still see the old indexes.
    connection.exec("SELECT count(*) FROM sqlite_schema");
    for (const auto& index : indexes) connection.exec(index.sql);
    // The damaged index's pages belong to nothing now; VACUUM frees them.
    connection.exec("VACUUM");
    const std::string after = quick_check(connection);
    if (after != "ok") return std::unexpected(DbError::sqlite(SQLITE_CORRUPT, "database disk image is malformed"));
    return report;
  } catch (const SQLite::Exception& e) {
    return std::unexpected(db_error_from(e));
  }
}

}  // namespace tv::db
