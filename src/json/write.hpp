#pragma once
// JSON text as this program writes it: members in the order of the value,
// only `"`, `\` and U+0000-U+001F escaped, everything else as UTF-8, floats in
// their shortest round-trip form. Invalid UTF-8 in strings and keys is
// written as U+FFFD; writing never fails.

#include "json/read.hpp"

#include <string>

namespace tv::json {

// Compact: no white space between tokens.
std::string write(const Json& value);
// Two-space indentation, "key": value, empty containers as {} and [].
std::string write_pretty(const Json& value);

// A copy of `value` whose object members are in ascending byte order of
// their keys at every depth: how generic maps are written.
Json with_sorted_members(const Json& value);

// A number holding `value` so that write() prints the shortest text that reads
// back as the same float (0.05f prints 0.05, not 0.05000000074505806).
Json f32(float value);

}  // namespace tv::json
