/*
 * Compares the status JSON as exact text, so the order of members counts and a missing sync time
 * must appear as null.
 */
#include "sync/sync_status.hpp"

#include <gtest/gtest.h>

namespace tv::sync {
namespace {

TEST(SyncStatusTest, JsonHasItsMembersInOrder) {
  EXPECT_EQ(sync_status_json(SyncStatus{}).dump(), R"({"pending":0,"lastSyncedAt":null,"offline":false})");
  EXPECT_EQ(sync_status_json(
                SyncStatus{.pending = 12, .last_synced_at = "2026-01-02T03:04:05.006Z", .offline = true})
                .dump(),
            R"({"pending":12,"lastSyncedAt":"2026-01-02T03:04:05.006Z","offline":true})");
}

}  // namespace
}  // namespace tv::sync
