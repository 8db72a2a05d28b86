// The HTTP client when the context of a task waiting for a transfer shuts
// down, as the runtime's does while it is destroyed at the program's exit.
#include "net/http_client.hpp"
#include "support/dev_service.hpp"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using boost::asio::awaitable;
using tv::net::HttpClient;

// A context whose services have shut down and that is still there to see:
// a completion posted to one of its strands now is destroyed on the posting
// thread.
class ClosingContext : public boost::asio::io_context {
 public:
  using boost::asio::execution_context::shutdown;
};

// Reads the reply's first piece, then waits for the rest with the client and
// `witness` in its frame.
awaitable<void> wait_after_first_piece(HttpClient client, std::string url,
                                       [[maybe_unused]] std::shared_ptr<void> witness, bool& first_piece) {
  // see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits
  tv::net::HttpRequest request{.url = std::move(url)};
  auto stream = co_await client.open(std::move(request));
  if (!stream) co_return;
  auto piece = co_await stream->next();
  first_piece = piece.has_value() && piece->has_value();
  co_await stream->next();
}

// The task goes with the context, on the thread that shuts it down, and the
// transfer's end then reaches nothing. Were the task left to the transfer
// thread, it would be destroyed there when the transfer ends, and with it the
// client whose engine joins that thread.
TEST(HttpClientShutdownTest, AWaitingTaskGoesWithItsContext) {
  struct Case {
    std::string name;
    bool task_holds_the_last_copy;
  };
  const std::vector<Case> cases = {
      {"the task holds the client's last copy", true},
      {"the client outlives the context", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tv::test::DevService service;
    service.script({{"path", "/hang"}, {"chunks", {{{"data", "x"}}}}, {"close", "hang"}});
    auto client = HttpClient::create({.timeout = 10s}).value();
    std::optional<HttpClient> kept;
    if (!c.task_holds_the_last_copy) kept = client;
    std::promise<std::thread::id> task_end;
    auto task_ended_on = task_end.get_future();
    std::shared_ptr<void> witness(nullptr, [&task_end](void*) { task_end.set_value(std::this_thread::get_id()); });
    auto io = std::make_unique<ClosingContext>();
    bool first_piece = false;
    boost::asio::co_spawn(boost::asio::make_strand(*io),
                          wait_after_first_piece(std::move(client), service.url("/hang"), std::move(witness),
                                                 first_piece),
                          boost::asio::detached);
    // The run that hands the piece over also parks the task in its next wait.
    while (!first_piece && io->run_one() > 0) continue;
    ASSERT_TRUE(first_piece);

    io->shutdown();
    service.reset();  // the hanging reply closes: the transfer ends
    ASSERT_EQ(task_ended_on.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(task_ended_on.get(), std::this_thread::get_id());
    // Before the kept client goes: what its thread delivers meanwhile must not
    // need the context.
    io.reset();
  }
}

}  // namespace
