#pragma once

#include <cstdint>
#include <string>

namespace tv::util {

// A new UUID version 7 in lower-case hyphenated text: the wall-clock time in
// milliseconds, then random bits from the system's secure generator.
std::string uuid_v7();
// The same for a given time (milliseconds since the epoch; the low 48 bits
// are used).
std::string uuid_v7_at(std::int64_t unix_ms);

}  // namespace tv::util
