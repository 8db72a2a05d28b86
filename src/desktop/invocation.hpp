#pragma once
// One command call from a page, answered exactly once.
#include <nlohmann/json.hpp>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tv::desktop {

// Success: the JSON reply (null for nothing). Failure: the text the page's
// promise is rejected with.
using Reply = std::expected<nlohmann::ordered_json, std::string>;

class Responder {
 public:
  explicit Responder(std::function<void(Reply)> send) : send_(std::move(send)) {}
  // Only the first answer goes out; answering from any thread is safe.
  void answer(Reply reply) {
    if (answered_.exchange(true)) return;
    send_(std::move(reply));
  }
  bool answered() const { return answered_.load(); }

 private:
  std::function<void(Reply)> send_;
  std::atomic<bool> answered_{false};
};

struct Invocation {
  std::string command;
  nlohmann::json payload;  // an object; keys are the argument names
  std::string window_label;
  std::shared_ptr<Responder> responder;
};

}  // namespace tv::desktop
