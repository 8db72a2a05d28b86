#include "util/time.hpp"

#include <fmt/format.h>

namespace tv::util {

namespace {

struct Floor {
  std::int64_t quotient;
  std::int64_t remainder;  // never negative
};

constexpr Floor floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  std::int64_t r = a % b;
  if (r < 0) {
    --q;
    r += b;
  }
  return {q, r};
}

}  // namespace

std::string iso_timestamp_from_ms(std::int64_t ms) {
  auto [seconds, millis] = floor_div(ms, 1000);
  auto [days, second_of_day] = floor_div(seconds, 86400);

  // Days to a proleptic Gregorian date, counting from 0000-03-01 so that the
  // leap day ends each year.
  auto [era, day_of_era] = floor_div(days + 719468, 146097);
  std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  std::int64_t mp = (5 * day_of_year + 2) / 153;
  std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, month, day, second_of_day / 3600,
                     second_of_day % 3600 / 60, second_of_day % 60, millis);
}

}  // namespace tv::util
