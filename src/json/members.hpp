#pragma once
// Forgiving reading of an object's members, for records from the service:
// a member of the wrong kind counts as missing, and a value that is not an
// object has no members.

#include "json/read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::json {

// The member's value; nullptr when it is missing or `object` is not an object.
const Json* find_member(const Json& object, std::string_view key);

// The member's text; none when it is missing or not a string.
std::optional<std::string> text_member(const Json& object, std::string_view key);

// The member as a whole number (see as_i64); none when missing or not one.
std::optional<std::int64_t> integer_member(const Json& object, std::string_view key);

// True only for a member that is the boolean true.
bool flag_member(const Json& object, std::string_view key);

}  // namespace tv::json
