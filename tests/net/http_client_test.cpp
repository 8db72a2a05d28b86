// The HTTP client against the local dev service over loopback.
#include "net/http_client.hpp"
#include "support/dev_service.hpp"
#include "support/peak_memory.hpp"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using boost::asio::awaitable;
using tv::net::HttpClient;
using tv::net::HttpError;
using tv::net::HttpRequest;
using tv::net::HttpResponse;

// Runs one task to its end on a fresh io_context and returns its result, so plain test code can
// call coroutines. The task and everything it refers to only need to live until run() returns.
template <class T>
T run(awaitable<T> task) {
  boost::asio::io_context io;
  // Optional, so T needs no default constructor.
  std::optional<T> out;
  boost::asio::co_spawn(
      io, [&]() -> awaitable<void> { out.emplace(co_await std::move(task)); },
      [](std::exception_ptr error) {
        // Thrown from the completion handler, the exception leaves through io.run() and fails the
        // calling test instead of getting lost.
        if (error) std::rethrow_exception(error);
      });
  // Returns when no work is left, by which time the task has either filled `out` or thrown.
  io.run();
  return std::move(*out);
}

awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

HttpRequest get(std::string url) { return HttpRequest{.url = std::move(url)}; }

// Members are destroyed in reverse order, so the client goes before the service it talks to. Each
// test gets its own pair.
class HttpClientTest : public ::testing::Test {
 protected:
  tv::test::DevService service;
  HttpClient client =
      HttpClient::create({.user_agent = "TavirenVoice/0.3.1", .connect_timeout = 2000ms, .timeout = 5000ms}).value();

  std::expected<HttpResponse, HttpError> send(HttpRequest request) { return run(client.send(std::move(request))); }
};

TEST_F(HttpClientTest, SendsTheRequestAsBuilt) {
  struct Case {
    std::string method;
    std::string body;
    std::vector<tv::net::Header> headers;
  };
  const std::vector<Case> cases = {
      {"GET", "", {{"x-installation-id", "abc"}}},
      {"POST", R"({"refreshToken":"r"})", {{"Content-Type", "application/json"}}},
      {"PATCH", R"({"cloudHistory":true})", {{"Authorization", "Bearer t"}}},
      {"POST", "", {}},
      {"DELETE", "", {{"x-empty", ""}}},
      {"POST", std::string(2'000'000, 'a'), {{"Content-Type", "audio/l16; rate=16000"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " with " + std::to_string(c.body.size()) + " body bytes");
    // Keeps the count below at one request per case.
    service.clear_requests();
    HttpRequest request{
        .method = c.method, .url = service.url("/v1/echo?x=1"), .headers = c.headers, .body = c.body};
    auto reply = send(request);
    ASSERT_TRUE(reply.has_value()) << tv::net::error_text(reply.error());
    // An error status is still a reply: only a failed exchange lands in error(). Nothing is
    // scripted for this path, and the service answers 404.
    EXPECT_EQ(reply->status(), 404);

    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].path, "/v1/echo");
    EXPECT_EQ(seen[0].raw_query, "x=1");
    EXPECT_EQ(seen[0].body.size(), c.body.size());
    // Compared as a bool so that a mismatch does not print two bodies of 2,000,000 bytes.
    EXPECT_EQ(seen[0].body == c.body, true);
    EXPECT_EQ(seen[0].header("user-agent"), "TavirenVoice/0.3.1");
    // Some HTTP libraries announce a large body with "Expect: 100-continue" and wait for the
    // answer; the 2,000,000 byte case would show that.
    EXPECT_FALSE(seen[0].has_header("expect"));
    for (const auto& h : c.headers) {
      std::string lower = h.name;
      // The cast matters because tolower() is undefined for negative char values.
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Presence is checked apart from the value, otherwise a lost "x-empty" would look the same
      // as one sent empty.
      EXPECT_TRUE(seen[0].has_header(lower)) << lower;
      EXPECT_EQ(seen[0].header(lower), h.value);
    }
    if (c.headers.empty()) {
      // A default content type, such as one for forms, must not be added to the bare POST.
      EXPECT_FALSE(seen[0].has_header("content-type"));
    }
  }
}

TEST_F(HttpClientTest, ReturnsEveryReplyAsItCame) {
  struct Case {
    nlohmann::json script;
    int status;
    std::string body;
    std::string header;
    std::string header_value;
  };
  const std::vector<Case> cases = {
      {{{"status", 200}, {"json", {{"ok", true}}}}, 200, R"({"ok":true})", "content-type", "application/json"},
      {{{"status", 204}}, 204, "", "", ""},
      {{{"status", 503}, {"body", "down"}}, 503, "down", "", ""},
      {{{"status", 404}, {"json", {{"error", {{"code", "NOT_FOUND"}}}}}},
       404,
       R"({"error":{"code":"NOT_FOUND"}})",
       "",
       ""},
      // Redirects are not followed.
      {{{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}}, 302, "", "location", "/elsewhere"},
      {{{"status", 200}, {"chunks", {{{"data", "one,"}}, {{"data", "two"}, {"delayMs", 10}}}}},
       200,
       "one,two",
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.dump());
    auto script = c.script;
    script["path"] = "/v1/reply";
    service.script(script);
    auto reply = send(get(service.url("/v1/reply")));
    ASSERT_TRUE(reply.has_value()) << tv::net::error_text(reply.error());
    EXPECT_EQ(reply->status(), c.status);
    EXPECT_EQ(reply->body, c.body);
    // An empty name means the case expects no particular header.
    if (!c.header.empty()) {
      EXPECT_EQ(reply->header(c.header).value_or(""), c.header_value);
    }
  }
  // The 302 case would have left a request here if its Location had been followed.
  EXPECT_TRUE(service.requests("", "/elsewhere").empty());
}

// Binds to port 0 so the kernel picks a free port, reads the number back and closes the socket.
// Nothing ever listens on it, so a connection there is refused.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Each way to fail must map to its own HttpError, and quickly. The service delays /slow by 3000
// ms, so the bound of 2 s also proves that the 100 ms limit ended the wait rather than the reply.
TEST_F(HttpClientTest, FailuresAreReportedByKind) {
  service.script({{"path", "/slow"}, {"delayMs", 3000}});
  service.script({{"path", "/drop"}, {"close", "abort"}});
  // The head and the first bytes arrive before the connection breaks; a whole-body send must then
  // report an error and not return "part".
  service.script({{"path", "/drop-mid"}, {"chunks", {{{"data", "part"}}}}, {"close", "abort"}});
  struct Case {
    std::string name;
    HttpRequest request;
    HttpError error;
  };
  std::vector<Case> cases = {
      {"request time limit", {.url = service.url("/slow"), .timeout = 100ms}, HttpError::Timeout},
      {"refused connection", get("http://127.0.0.1:" + std::to_string(closed_port()) + "/"), HttpError::Connect},
      {"connection dropped", get(service.url("/drop")), HttpError::Transfer},
      {"dropped mid-body", get(service.url("/drop-mid")), HttpError::Transfer},
      {"header value with a line break",
       {.url = service.url("/x"), .headers = {{"x-installation-id", "a\r\nx-evil: 1"}}},
       HttpError::InvalidRequest},
      {"header value with DEL",
       {.url = service.url("/x"), .headers = {{"x-id", "a\x7f"}}},
       HttpError::InvalidRequest},
      {"header name with a colon", {.url = service.url("/x"), .headers = {{"x:y", "1"}}}, HttpError::InvalidRequest},
      {"empty URL", get(""), HttpError::InvalidRequest},
      {"not a URL", get("::nothing"), HttpError::InvalidRequest},
      {"another scheme", get("file:///etc/passwd"), HttpError::InvalidRequest},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto started = std::chrono::steady_clock::now();
    auto reply = send(c.request);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), c.error) << tv::net::error_text(reply.error());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }
  // The cases with bad headers all use /x, so a request seen there would mean that one had been
  // sent.
  EXPECT_TRUE(service.requests("", "/x").empty()) << "refused requests are never sent";
}

// A whole-body reply past the client's limit fails as such without the
// process ever holding it; a streamed body is the reader's to bound.
TEST_F(HttpClientTest, WholeBodyRepliesStopAtTheLimit) {
  // The limit is inclusive: a body of exactly 1 MiB passes, and only a longer one fails.
  constexpr std::size_t limit = 1 << 20;
  auto capped = HttpClient::create({.max_reply_size = limit}).value();
  service.script({{"path", "/at-limit"}, {"bodySize", limit}});
  service.script({{"path", "/huge"}, {"bodySize", 400 << 20}});

  auto at_limit = run(capped.send(get(service.url("/at-limit"))));
  ASSERT_TRUE(at_limit.has_value()) << tv::net::error_text(at_limit.error());
  EXPECT_EQ(at_limit->body.size(), limit);

  // The peak never falls, so the difference shows the most the transfer added. 64 MiB leaves room
  // for buffers yet is far below the 400 MiB body.
  const long peak_before = tv::test::peak_resident_kib();
  auto huge = run(capped.send(get(service.url("/huge"))));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), HttpError::ReplyTooLarge);
  EXPECT_LT(tv::test::peak_resident_kib() - peak_before, 64 * 1024) << "KiB more at the peak";

  auto stream = run(capped.open(get(service.url("/huge"))));
  ASSERT_TRUE(stream.has_value());
  std::size_t read = 0;
  // Reading past twice the limit shows that open() does not apply it. The rest of the body is
  // never read.
  while (read <= 2 * limit) {
    // Each run() has its own io_context, so the stream must work on a context other than the one
    // it was opened on.
    auto piece = run(stream->next());
    // Two layers: the outer one is empty when the transfer failed, the inner one when the body has
    // ended.
    ASSERT_TRUE(piece.has_value() && piece->has_value());
    read += (*piece)->size();
  }
}

// The same 400 ms delay fails under the client's 100 ms and succeeds under the request's 3000 ms,
// so the request's limit replaces the client's and is not capped by it.
TEST_F(HttpClientTest, ClientTimeLimitAppliesUnlessTheRequestSetsItsOwn) {
  auto quick = HttpClient::create({.timeout = 100ms}).value();
  service.script({{"path", "/slow"}, {"delayMs", 400}, {"body", "late"}});
  auto limited = run(quick.send(get(service.url("/slow"))));
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error(), HttpError::Timeout);
  auto own = run(quick.send({.url = service.url("/slow"), .timeout = 3000ms}));
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->body, "late");
}

TEST_F(HttpClientTest, HttpsOnlyClientRefusesPlainHttp) {
  auto secure = HttpClient::create({.https_only = true}).value();
  auto reply = run(secure.send(get(service.url("/v1/app/update"))));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), HttpError::InsecureUrl);
  // The refusal comes before anything is sent, not after a failed attempt.
  EXPECT_TRUE(service.requests().empty());
}

// The line break is caught when the client is created, so no request can be built with it.
TEST_F(HttpClientTest, RefusesAUserAgentThatIsNoHeaderValue) {
  EXPECT_EQ(HttpClient::create({.user_agent = "Taviren\nVoice"}).error(), HttpError::InvalidRequest);
}

TEST_F(HttpClientTest, StreamsTheBodyInPiecesAsTheyArrive) {
  service.script(
      {{"path", "/stream"},
       {"headers", {{"content-type", "text/event-stream"}}},
       {"chunks", {{{"data", "data: 1\n\n"}, {"delayMs", 30}}, {{"data", "data: 2\n\n"}, {"delayMs", 30}}}},
       {"close", "hang"}});
  // The lambda captures by reference and is called at once. Its closure is a temporary that lives
  // to the end of this full expression, and run() finishes the coroutine within it. Storing the
  // awaitable and running it in a later statement would leave the captures dangling.
  auto pieces = run([&]() -> awaitable<std::vector<std::string>> {
    auto stream = co_await client.open(get(service.url("/stream")));
    // ASSERT macros contain a plain return, which a coroutine does not allow, so checks in here
    // use EXPECT.
    EXPECT_TRUE(stream.has_value());
    EXPECT_EQ(stream->status(), 200);
    EXPECT_EQ(stream->head().header("Content-Type").value_or(""), "text/event-stream");
    std::vector<std::string> out;
    while (out.size() < 2) {
      auto piece = co_await stream->next();
      // Leaves on failure or at the end of the body, so the comparison after run() fails instead
      // of the loop spinning.
      if (!piece || !*piece) break;
      out.push_back(**piece);
    }
    co_return out;  // the stream is dropped while the reply still hangs
  }());
  EXPECT_EQ(pieces, (std::vector<std::string>{"data: 1\n\n", "data: 2\n\n"}));
}

TEST_F(HttpClientTest, ASlowReaderGetsEveryPieceInOrder) {
  nlohmann::json chunks = nlohmann::json::array();
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    std::string piece = std::to_string(i) + ";";
    chunks.push_back({{"data", piece}, {"delayMs", 1}});
    expected += piece;
  }
  service.script({{"path", "/many"}, {"chunks", chunks}});
  auto body = run([&]() -> awaitable<std::string> {
    auto stream = co_await client.open(get(service.url("/many")));
    // The 200 pieces come about 1 ms apart, so many of them arrive during this sleep and have to
    // wait for the reader.
    co_await sleep_for(500ms);  // the transfer pauses while nobody reads
    auto rest = co_await stream->read_all();
    // The numbered pieces make a lost, doubled or swapped one visible, and "failed" can never
    // equal the expected text.
    co_return rest.value_or("failed");
  }());
  EXPECT_EQ(body, expected);
}

// Cancels a wait at both stages, first for the reply's head and then for the next piece of the
// body.
TEST_F(HttpClientTest, CancellingTheWaitingTaskStopsTheTransfer) {
  using namespace boost::asio::experimental::awaitable_operators;
  service.script({{"path", "/no-head"}, {"delayMs", 10000}});
  service.script({{"path", "/hang-body"}, {"chunks", {{{"data", "x"}}}}, {"close", "hang"}});

  auto started = std::chrono::steady_clock::now();
  auto winner = run([&]() -> awaitable<std::size_t> {
    // The || operator cancels the loser and waits for it to finish. Index 1 means the timer won,
    // and the time check below proves that open() reacted to the cancellation instead of sitting
    // out the 10 s delay.
    auto result = co_await (client.open(get(service.url("/no-head"))) || sleep_for(50ms));
    co_return result.index();
  }());
  EXPECT_EQ(winner, 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

  auto outcome = run([&]() -> awaitable<std::size_t> {
    auto stream = co_await client.open(get(service.url("/hang-body")));
    auto first = co_await stream->next();
    EXPECT_EQ(first.value().value_or(""), "x");
    auto result = co_await (stream->next() || sleep_for(50ms));
    co_return result.index();
  }());
  EXPECT_EQ(outcome, 1u);
  // Measured from the start of the test, so the bound covers both stages.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(HttpClientTest, DroppingTheClientEndsOpenTransfers) {
  service.script({{"path", "/hang"}, {"chunks", {{{"data", "x"}}}}, {"close", "hang"}});
  auto error = run([&]() -> awaitable<HttpError> {
    auto own = HttpClient::create({}).value();
    auto stream = co_await own.open(get(service.url("/hang")));
    // Takes the first piece so that the transfer is known to be running when the client goes.
    co_await stream->next();
    // Assigning an empty client releases the old one while the stream is still held. The next wait
    // must end with an error, as the service itself never closes the reply.
    own = HttpClient();  // the last copy of the first client goes
    auto piece = co_await stream->next();
    // An unexpected piece is mapped to another error so that the comparison fails.
    co_return piece.has_value() ? HttpError::Transfer : piece.error();
  }());
  EXPECT_EQ(error, HttpError::Cancelled);
}

// Equal remote ports mean both requests came over one TCP connection.
TEST_F(HttpClientTest, ReusesConnections) {
  ASSERT_TRUE(send(get(service.url("/a"))).has_value());
  ASSERT_TRUE(send(get(service.url("/b"))).has_value());
  auto seen = service.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
}

TEST_F(HttpClientTest, UsesTheProxyFromTheEnvironment) {
  // The dev service acts as the proxy: a request for a host that does not
  // exist reaches it in absolute form.
  std::string root = service.base_url().substr(0, service.base_url().find("/__t/"));
  // The part of the base URL after the root is how the service tells this test's requests apart,
  // so it has to stay in the proxied URL.
  std::string tenant = service.base_url().substr(root.size());
  // The fixture created the client before this line, so the variable has to be read after create()
  // for the test to pass.
  setenv("http_proxy", root.c_str(), 1);
  // Either spelling could exempt the host from the proxy if the developer's environment sets it.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  // Names under .invalid are reserved and never resolve, so a reply can only have come through the
  // proxy.
  auto reply = send(get("http://service.invalid" + tenant + "/v1/config"));
  // Cleared before the first ASSERT, which could leave the function early and pass the proxy on to
  // later tests in the process.
  unsetenv("http_proxy");
  ASSERT_TRUE(reply.has_value()) << tv::net::error_text(reply.error());
  auto seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/config");
  EXPECT_EQ(seen[0].header("host"), "service.invalid");
}

}  // namespace
