#pragma once
// Reading the deep link that completes a browser sign-in.

#include <boost/url/url_view.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tv::app::account {

inline constexpr std::string_view callback_prefix = "tavirenvoice://auth/callback";

// The URL's text with its scheme in lower case; none when it is not a URL.
std::optional<std::string> normalised_url(std::string_view text);

// The decoded value of the first query pair with this name (form encoding:
// "+" is a space, percent escapes decoded, invalid UTF-8 replaced); an
// empty value counts as present.
std::optional<std::string> query_param(boost::urls::url_view url, std::string_view name);

// COMPUTERNAME, else HOSTNAME (each when set and valid UTF-8); none when the
// value taken is empty; at most its first 100 characters.
std::optional<std::string> device_name();

}  // namespace tv::app::account
