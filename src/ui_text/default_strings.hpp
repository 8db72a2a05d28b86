#pragma once
// The default UI strings (Mongolian), compiled in from the pages' strings file.
#include <string_view>

namespace tv::ui_text {

std::string_view default_strings_document();

}  // namespace tv::ui_text
