#pragma once
// One command call from a page, answered exactly once.
#include "json/read.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
  // The arguments, read strictly: an object whose keys are the argument
  // names. Record readers ask the document which members came twice.
  std::shared_ptr<const json::Document> payload;
  std::string window_label;
  std::shared_ptr<Responder> responder;

  // The arguments' value; null when there are none.
  const json::Json& args() const {
    static const json::Json none;
    return payload ? payload->value() : none;
  }
};

// The arguments of a call from their JSON text. A text that is not JSON
// gives null, so every argument then reads as missing.
std::shared_ptr<const json::Document> read_payload(std::string_view text);

}  // namespace tv::desktop
