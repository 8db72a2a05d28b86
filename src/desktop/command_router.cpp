/*
 * Keeps the command handlers by name and turns each dispatched invocation into one answer on its
 * responder. An immediate handler is run and answered inside dispatch, while a task is spawned on
 * the application's executor and answers from its coroutine. In both, a std::exception is logged
 * and the caller gets only "internal error".
 */
#include "desktop/command_router.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include "log/log.hpp"

namespace tv::desktop {

namespace {
const log::Target logger{"taviren_voice_lib::desktop"};
}  // namespace

// Registering a name again replaces its earlier handler, of either kind. Just one of the two Entry
// fields is filled, and dispatch tells the kinds apart by testing now.
void CommandRouter::now(std::string name, NowHandler handler) {
  handlers_[std::move(name)] = Entry{.now = std::move(handler), .task = {}};
}

void CommandRouter::task(std::string name, TaskHandler handler) {
  handlers_[std::move(name)] = Entry{.now = {}, .task = std::move(handler)};
}

bool CommandRouter::contains(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

bool CommandRouter::dispatch(App& app, Invocation invocation) const {
  auto it = handlers_.find(invocation.command);
  if (it == handlers_.end()) return false;
  auto responder = invocation.responder;
  if (it->second.now) {
    Reply reply;
    try {
      reply = it->second.now(app, invocation);
    } catch (const std::exception& e) {
      logger.error("command failed", log::kv("command", invocation.command), log::err(std::string_view(e.what())));
      reply = std::unexpected(std::string("internal error"));
    }
    responder->answer(std::move(reply));
    return true;
  }
  auto handler = it->second.task;
  // The coroutine outlives this call, so it owns copies of the handler and invocation, and self
  // keeps the App alive.
  boost::asio::co_spawn(
      app.executor(),
      [handler, self = app.shared_from_this(),
       invocation = std::move(invocation)]() mutable -> boost::asio::awaitable<void> {
        // Copied out first, because invocation is moved into the handler below.
        auto responder = invocation.responder;
        auto command = invocation.command;
        Reply reply;
        try {
          reply = co_await handler(std::move(self), std::move(invocation));
        } catch (const std::exception& e) {
          logger.error("command failed", log::kv("command", command), log::err(std::string_view(e.what())));
          reply = std::unexpected(std::string("internal error"));
        }
        responder->answer(std::move(reply));
      },
      boost::asio::detached);
  return true;
}

}  // namespace tv::desktop
