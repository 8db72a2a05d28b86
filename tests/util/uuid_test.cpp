/*
 * Checks that version 7 UUIDs carry their millisecond time in the leading 48 bits, have the right
 * shape and do not repeat within a run of 1000.
 */
#include "util/uuid.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

namespace tv::util {
namespace {

// The 7 is the version digit; 8, 9, a or b means variant bits 10.
const std::regex v7_form("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(UuidV7, CarriesTheTimeVersionAndVariant) {
  // 0x0186_a0c2_3e4f ms
  std::string id = uuid_v7_at(0x0186a0c23e4fLL);
  EXPECT_TRUE(std::regex_match(id, v7_form)) << id;
  EXPECT_EQ(id.substr(0, 13), "0186a0c2-3e4f");
}

TEST(UuidV7, NowIsCurrentAndIdsDiffer) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.insert(uuid_v7());
  EXPECT_EQ(ids.size(), 1000u);
  for (const auto& id : ids) {
    ASSERT_TRUE(std::regex_match(id, v7_form)) << id;
    // Skips the dash at index 8 to join the twelve time digits.
    auto ms = std::stoll(id.substr(0, 8) + id.substr(9, 4), nullptr, 16);
    EXPECT_GE(ms, before);
    EXPECT_LT(ms, before + 60'000);
  }
}

}  // namespace
}  // namespace tv::util
