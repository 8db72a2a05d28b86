#pragma once
// The recognition language tag of a settings language.

#include <string>
#include <string_view>

namespace tv::settings {

// The tag trimmed of white space when it is a valid tag (at most 20 bytes, a
// first subtag of 2-3 lower-case ASCII letters, at most three more subtags of
// 2-8 ASCII letters or digits); otherwise the settings' default language.
std::string speech_language(std::string_view language);

}  // namespace tv::settings
