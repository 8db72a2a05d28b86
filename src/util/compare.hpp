#pragma once

#include <string_view>

namespace tv::util {

// Equality of two secrets whose time does not depend on where they differ.
// Texts of different lengths differ at once: the length is not secret (the
// values compared here have fixed lengths).
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace tv::util
