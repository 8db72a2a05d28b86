#pragma once
// Commands by name. A "now" handler runs on the thread that delivered the
// call (the main thread) and answers before dispatch returns; a "task"
// handler runs as a task on the application's executor and answers there.
#include "desktop/app.hpp"
#include "desktop/invocation.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tv::desktop {

using NowHandler = std::function<Reply(App&, const Invocation&)>;
using TaskHandler = std::function<boost::asio::awaitable<Reply>(std::shared_ptr<App>, Invocation)>;

class CommandRouter {
 public:
  void now(std::string name, NowHandler handler);
  void task(std::string name, TaskHandler handler);
  bool contains(std::string_view name) const;
  std::size_t size() const { return handlers_.size(); }

  // True when the name is a command here: the call is then answered once.
  // False (nothing answered) for any other name.
  bool dispatch(App& app, Invocation invocation) const;

 private:
  struct Entry {
    NowHandler now;
    TaskHandler task;
  };
  std::map<std::string, Entry, std::less<>> handlers_;
};

}  // namespace tv::desktop
