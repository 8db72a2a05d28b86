/*
 * Checks that a signed count of milliseconds since 1970-01-01 UTC becomes ISO 8601 text ending in
 * Z with three fraction digits; one parameterised body compares each count with its exact text.
 */
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tv::util {
namespace {

struct TimeCase {
  std::int64_t ms;
  std::string text;
};

class IsoTimestamp : public testing::TestWithParam<TimeCase> {};

TEST_P(IsoTimestamp, Formats) { EXPECT_EQ(iso_timestamp_from_ms(GetParam().ms), GetParam().text); }

// Counts before 1970 must round down, not toward zero: -86'400'001 is one day and 1 ms before the
// epoch, so it gives 23:59:59.999 on 30 December. Years are padded to four characters, minus sign
// included, and grow wider past 9999.
INSTANTIATE_TEST_SUITE_P(
    Util, IsoTimestamp,
    testing::Values(TimeCase{0, "1970-01-01T00:00:00.000Z"}, TimeCase{1, "1970-01-01T00:00:00.001Z"},
                    TimeCase{-1, "1969-12-31T23:59:59.999Z"}, TimeCase{-1000, "1969-12-31T23:59:59.000Z"},
                    TimeCase{-86'400'001, "1969-12-30T23:59:59.999Z"},
                    TimeCase{1'700'000'000'123, "2023-11-14T22:13:20.123Z"},
                    TimeCase{951'782'400'000, "2000-02-29T00:00:00.000Z"},
                    TimeCase{951'868'799'999, "2000-02-29T23:59:59.999Z"},
                    TimeCase{4'107'542'400'000, "2100-03-01T00:00:00.000Z"},
                    TimeCase{1'704'067'199'999, "2023-12-31T23:59:59.999Z"},
                    TimeCase{-62'135'596'800'000, "0001-01-01T00:00:00.000Z"},
                    TimeCase{-62'167'219'200'000, "0000-01-01T00:00:00.000Z"},
                    TimeCase{-62'198'755'200'000, "-001-01-01T00:00:00.000Z"},
                    TimeCase{253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
                    TimeCase{253'402'300'800'000, "10000-01-01T00:00:00.000Z"},
                    TimeCase{std::numeric_limits<std::int64_t>::max(), "292278994-08-17T07:12:55.807Z"},
                    TimeCase{std::numeric_limits<std::int64_t>::min(), "-292275055-05-16T16:47:04.192Z"}));

}  // namespace
}  // namespace tv::util
