#include "desktop/command_binder.hpp"

#include "support/fake_backend.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace tv::desktop {
namespace {

using Task = boost::asio::awaitable<std::expected<bool, std::string>>;

struct Counter {
  int value = 0;
};

// A layer's own error: the binder finds its text beside it.
struct LayerError {
  int code = 0;
};
std::string error_text(const LayerError& error) { return "layer error " + std::to_string(error.code); }

// Calls through a real application; task commands run when the test runs
// the executor.
class CommandBinder : public ::testing::Test {
 protected:
  CommandBinder() {
    app_ = std::make_shared<App>(App::Parts{.backend = std::make_shared<testing::FakeBackend>(),
                                            .tasks = io_.get_executor(),
                                            .command_gate = {},
                                            .version = {},
                                            .url_opener = {}});
  }

  // The reply, if the command answered before dispatch returned.
  std::optional<Reply> dispatch(const std::string& command, const nlohmann::json& payload) {
    auto answer = std::make_shared<std::optional<Reply>>();
    Invocation inv{.command = command,
                   .payload = read_payload(payload.dump()),
                   .window_label = "main",
                   .responder = std::make_shared<Responder>([answer](Reply r) { *answer = std::move(r); })};
    EXPECT_TRUE(router_.dispatch(*app_, std::move(inv))) << command;
    last_ = answer;
    return *answer;
  }

  Reply call(const std::string& command, const nlohmann::json& payload = nlohmann::json::object()) {
    dispatch(command, payload);
    io_.restart();
    io_.run();
    EXPECT_TRUE(last_->has_value()) << command << " was not answered";
    return last_->value_or(std::unexpected(std::string("no answer")));
  }

  boost::asio::io_context io_;
  std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
  std::shared_ptr<App> app_;
  CommandRouter router_;
  std::shared_ptr<std::optional<Reply>> last_;
};

Task task_of(std::expected<bool, std::string> result) { co_return result; }
boost::asio::awaitable<void> bump(Counter& counter) {
  ++counter.value;
  co_return;
}

TEST_F(CommandBinder, EveryResultShapeBecomesTheReply) {
  using Result = std::expected<void, std::string>;
  bind_now(router_, "json", [] { return nlohmann::ordered_json{{"a", 1}}; });
  bind_now(router_, "value", [] { return std::expected<bool, std::string>(true); });
  bind_now(router_, "refused", [] { return std::expected<bool, std::string>(std::unexpected("busy")); });
  bind_now(router_, "done", [] { return Result{}; });
  bind_now(router_, "failed", [] { return Result(std::unexpected("no tool")); });
  bind_now(router_, "nothing", [counter = counter_] { ++counter->value; });
  bind_task(router_, "task_value", [] { return task_of(false); });
  bind_task(router_, "task_refused", [] { return task_of(std::unexpected("offline")); });
  bind_task(router_, "task_nothing", [counter = counter_] { return bump(*counter); });
  bind_task(router_, "task_at_once", [] { return Result(std::unexpected("not available")); });
  bind_now(router_, "layer_refused",
           [] { return std::expected<bool, LayerError>(std::unexpected(LayerError{7})); });
  bind_now(router_, "layer_value", [] { return std::expected<int, LayerError>(3); });
  for (const auto& [command, reply] :
       std::vector<std::pair<std::string, Reply>>{{"json", nlohmann::ordered_json{{"a", 1}}},
                                                  {"value", true},
                                                  {"refused", std::unexpected("busy")},
                                                  {"done", nullptr},
                                                  {"failed", std::unexpected("no tool")},
                                                  {"nothing", nullptr},
                                                  {"task_value", false},
                                                  {"task_refused", std::unexpected("offline")},
                                                  {"task_nothing", nullptr},
                                                  {"task_at_once", std::unexpected("not available")},
                                                  {"layer_refused", std::unexpected("layer error 7")},
                                                  {"layer_value", 3}}) {
    EXPECT_EQ(call(command), reply) << command;
  }
  EXPECT_EQ(counter_->value, 2);
}

TEST_F(CommandBinder, NowAnswersBeforeDispatchReturnsAndATaskAfter) {
  bind_now(router_, "now", {"on"}, [](bool on) { return on; });
  bind_task(router_, "task", {"on"}, [](bool on) { return task_of(on); });
  std::optional<Reply> now = dispatch("now", {{"on", true}});
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(*now, Reply(true));
  EXPECT_FALSE(dispatch("task", {{"on", "yes"}}).has_value());
  io_.run();
  EXPECT_EQ(*last_,
            Reply(std::unexpected("invalid args `on` for command task: expected a boolean, found a string")));
}

// Names go to the arguments in order, the application taking none; the
// first parameter that cannot be read is the answer and the handler does not
// run.
TEST_F(CommandBinder, ParametersAreReadInOrderBeforeTheHandlerRuns) {
  bind_now(router_, "mixed", {"text", "count"},
           [this, counter = counter_](std::string text, App& app, std::int32_t count) {
             ++counter->value;
             return nlohmann::ordered_json{{"text", text}, {"count", count}, {"same", &app == app_.get()}};
           });
  EXPECT_EQ(call("mixed", {{"text", "сайн"}, {"count", -3}, {"other", 1}}),
            Reply(nlohmann::ordered_json{{"text", "сайн"}, {"count", -3}, {"same", true}}));
  EXPECT_EQ(call("mixed", {{"text", "x"}}),
            Reply(std::unexpected("invalid args for command mixed: missing key `count`")));
  EXPECT_EQ(call("mixed", {{"text", 1}, {"count", "x"}}),
            Reply(std::unexpected("invalid args `text` for command mixed: expected a string, found an integer")));
  EXPECT_EQ(counter_->value, 1);
}

TEST_F(CommandBinder, ANullableArgumentNeedsItsKey) {
  bind_now(router_, "nullable", {"text"}, [](std::optional<std::string> text) { return text.value_or("absent"); });
  EXPECT_EQ(call("nullable", {{"text", nullptr}}), Reply("absent"));
  EXPECT_EQ(call("nullable", {{"text", "x"}}), Reply("x"));
  EXPECT_EQ(call("nullable"), Reply(std::unexpected("invalid args for command nullable: missing key `text`")));
  EXPECT_EQ(call("nullable", {{"text", false}}),
            Reply(std::unexpected("invalid args `text` for command nullable: expected a string, found a boolean")));
}

}  // namespace
}  // namespace tv::desktop
