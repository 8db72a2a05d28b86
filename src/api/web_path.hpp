#pragma once
// The one rule for a path on the service's web site: links of the remote
// configuration and the pages the program opens both pass it.

#include <string_view>

namespace tv::api {

// Starts with "/" but not "//", at most 200 bytes, no backslash, no control
// character (U+0000-U+001F, U+007F-U+009F).
bool is_valid_web_path(std::string_view path);

}  // namespace tv::api
