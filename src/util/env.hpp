#pragma once
// Reading environment variables as text.

#include <optional>
#include <string>
#include <string_view>

namespace tv::util {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The variable's value when it is set and valid UTF-8 (an empty value
// included); none when it is unset or not valid UTF-8.
std::optional<std::string> env_utf8(const char* name);

}  // namespace tv::util
