#pragma once

#include <cstdint>
#include <string>

namespace tv::util {

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC for milliseconds since the epoch; times
// before the epoch work (floor division), the year has at least four digits.
std::string iso_timestamp_from_ms(std::int64_t ms);

}  // namespace tv::util
