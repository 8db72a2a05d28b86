/*
 * Opens a page through the given browser function; on failure it logs the error and sends the
 * pages an event with the address.
 */
#include "auth/browser.hpp"

#include "config/events.hpp"
#include "json/read.hpp"
#include "log/log.hpp"

namespace tv::auth {
namespace {

const log::Target logger{"taviren_voice_lib::auth"};

void report_no_browser(events::Emitter* pages, const std::string& url, WebPage page, const std::string& error) {
  // The log gets the address only up to the '?', without its query; the event below carries it
  // whole.
  logger.warn("could not open the page in a browser", log::err(error),
              log::kv("page", url.substr(0, url.find('?'))));
  if (!pages) return;
  json::Json payload = json::Json::object();
  payload["url"] = url;
  payload["error"] = error;
  if (page == WebPage::service) payload["servicePage"] = true;
  pages->emit(config::events::auth_no_browser, payload);
}

}  // namespace

std::expected<void, std::string> open_in_browser(const Browser& browser, std::shared_ptr<events::Emitter> pages,
                                                 const std::string& url, WebPage page) {
  // Holds copies and a share of pages, so it can still be called after this function has returned.
  auto failed_exit = [pages, url, page](std::string error) { report_no_browser(pages.get(), url, page, error); };
  auto opened = browser(url, failed_exit);
  if (!opened) failed_exit(opened.error());
  return opened;
}

}  // namespace tv::auth
