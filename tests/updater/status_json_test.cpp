#include "updater/update_status.hpp"

#include <gtest/gtest.h>

namespace tv::updater {
namespace {

struct JsonCase {
  UpdateStatus status;
  const char* json;
};

TEST(UpdateStatusJson, WritesEveryFieldInOrderWithNullsForAbsentOnes) {
  const JsonCase cases[] = {
      {status::Idle{}, R"({"state":"idle"})"},
      {status::Checking{}, R"({"state":"checking"})"},
      {status::UpToDate{1700000000123}, R"({"state":"upToDate","checkedAt":1700000000123})"},
      {status::Available{"0.4.0", "Шинэ", true},
       R"({"state":"available","version":"0.4.0","notes":"Шинэ","required":true})"},
      {status::Downloading{"0.4.0", 100, std::nullopt},
       R"({"state":"downloading","version":"0.4.0","downloaded":100,"total":null})"},
      {status::Downloading{"0.4.0", 0, 0}, R"({"state":"downloading","version":"0.4.0","downloaded":0,"total":0})"},
      {status::Waiting{"0.4.0"}, R"({"state":"waiting","version":"0.4.0"})"},
      {status::Installing{"0.4.0"}, R"({"state":"installing","version":"0.4.0"})"},
      {status::Failed{"check-failed", std::nullopt}, R"({"state":"failed","code":"check-failed","version":null})"},
      {status::Failed{"download-failed", "0.4.0"},
       R"({"state":"failed","code":"download-failed","version":"0.4.0"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(update_status_json(c.status).dump(), c.json);
}

TEST(UpdateStatusJson, MenuMayCheckOnlyWhenIdleUpToDateOrFailed) {
  EXPECT_TRUE(allows_menu_check(status::Idle{}));
  EXPECT_TRUE(allows_menu_check(status::UpToDate{1}));
  EXPECT_TRUE(allows_menu_check(status::Failed{"check-failed", std::nullopt}));
  for (UpdateStatus busy : {UpdateStatus{status::Checking{}}, UpdateStatus{status::Available{"1.0.0", "", false}},
                            UpdateStatus{status::Downloading{"1.0.0", 0, std::nullopt}},
                            UpdateStatus{status::Waiting{"1.0.0"}}, UpdateStatus{status::Installing{"1.0.0"}}}) {
    EXPECT_FALSE(allows_menu_check(busy)) << update_status_json(busy).dump();
  }
}

}  // namespace
}  // namespace tv::updater
