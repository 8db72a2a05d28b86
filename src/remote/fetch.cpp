/*
 * Requests the configuration and the UI strings and passes good replies on to the shared state,
 * then to the listeners. Each coroutine builds its request in a plain helper, awaits the reply
 * once and does the rest without suspending. Both take the task's parts by reference, so the
 * caller must keep them alive until the coroutine ends.
 */
#include "remote/fetch.hpp"

#include "config/events.hpp"
#include "log/log.hpp"

#include <boost/url.hpp>

#include <initializer_list>
#include <utility>

namespace tv::remote {
namespace {

const log::Target logger{"taviren_voice_lib::remote"};

// A GET of the API with form-encoded query pairs.
net::HttpRequest get_with_query(const api::ApiClient& api, std::string_view path,
                                std::initializer_list<std::pair<std::string_view, std::string_view>> query) {
  boost::urls::url url(api.url(path));
  auto params = url.params(boost::urls::encoding_opts(true));
  // params edits url in place, so the buffer read below already holds the pairs. The form encoding
  // writes a space in a value as a plus sign.
  for (const auto& [name, value] : query) params.append({name, value});
  net::HttpRequest request;
  request.url = std::string(url.buffer());
  return request;
}

// see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits
net::HttpRequest config_request(const RemoteTaskParts& parts) {
  return get_with_query(parts.api, "/app/config", {{"platform", parts.platform}, {"version", parts.version}});
}

net::HttpRequest strings_request(const RemoteTaskParts& parts) {
  return get_with_query(parts.api, "/app/strings", {{"locale", "mn"}});
}

}  // namespace

runtime::Task<void> fetch_remote_config(const RemoteTaskParts& parts) {
  auto reply = co_await api::api_fetch_json(parts.api, config_request(parts));
  if (!reply) {
    logger.debug("server config not fetched", log::err(error_text(reply.error())));
    co_return;
  }
  RemoteConfig config = read_remote_config_reply(reply->value());
  // The comparison covers rev too, so a new rev with otherwise equal contents is still stored;
  // without that, revs_work would ask for it again at the next Revs signal.
  if (config == remote_config_snapshot(*parts.state)) co_return;
  // One lock at a time: the stored record (and its file), then the config in force.
  parts.state->update_stored([&](Stored& stored) { stored.config = config; });
  // Comes before the event, so that a listener that then asks for the configuration in force finds
  // the new one.
  parts.state->replace_config(config);
  parts.events->emit(config::events::remote_config, remote_config_page_json(config));
}

runtime::Task<void> fetch_remote_strings(const RemoteTaskParts& parts) {
  auto reply = co_await api::api_fetch_json(parts.api, strings_request(parts));
  const json::Json* rev = nullptr;
  const json::Json* messages = nullptr;
  if (reply && reply->value().is_object()) {
    const json::Json& body = reply->value();
    if (auto it = body.find("rev"); it != body.end() && it->is_string()) rev = &*it;
    if (auto it = body.find("messages"); it != body.end() && it->is_object()) messages = &*it;
  }
  if (rev == nullptr || messages == nullptr) {
    logger.debug("server strings not fetched");
    co_return;
  }
  // rev and messages point into reply, which therefore has to live until the end. The cache gets
  // its own copies, which leaves messages intact for the announcement.
  store_remote_strings(*parts.state, StringsCache{rev->get<std::string>(), *messages});
  announce_remote_strings(parts, *messages);
}

}  // namespace tv::remote
