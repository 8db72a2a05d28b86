#pragma once
// Counting one finished dictation: the in-memory log at once, its row in
// `dictation_log` in the background.

#include "db/db.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "usage/usage_log.hpp"

#include <cstdint>

namespace tv::usage {

// Stamps the dictation with the log clock (never earlier than the latest
// record, so a clock set back keeps the order), appends it and starts the
// insert on `executor`. Never waits for the database; a failed insert is
// logged and the record stays counted in memory.
void record_dictation(const runtime::Executor& executor, UsageLog& log, db::Db db, const runtime::Clock& clock,
                      std::uint64_t words, std::uint64_t speech_ms);

}  // namespace tv::usage
