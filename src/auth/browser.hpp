#pragma once
// Opening the service's web pages in the user's browser. A browser that
// cannot be started leaves the pages with the address, to open by hand: the
// page would otherwise do nothing visible, and a sign-in would wait for a
// callback that never comes.

#include "events/emitter.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tv::auth {

// Starts the browser on `url`; the error when it cannot be started.
// `failed_exit` is told, on another thread, of a browser that started and
// then ended in failure.
using Browser = std::function<std::expected<void, std::string>(std::string_view url,
                                                               std::function<void(std::string error)> failed_exit)>;

// The sign-in's page, which the pages wait on, or another page of the
// service's web site, which they only offer.
enum class WebPage { sign_in, service };

// Opens `url` with `browser`. A browser that cannot be started, at once or
// once it has ended, is logged at WARN without the address's query (the
// sign-in's state, a handoff's token) and sent to `pages` as
// "auth://nobrowser": {"url", "error"}, with "servicePage": true for a page
// other than the sign-in's. The error of a browser that cannot be started at
// once.
std::expected<void, std::string> open_in_browser(const Browser& browser, std::shared_ptr<events::Emitter> pages,
                                                 const std::string& url, WebPage page);

}  // namespace tv::auth
