#include "speech/cloud/stream.hpp"

#include "log/log.hpp"
#include "runtime/notify.hpp"
#include "runtime/race.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "speech/cloud/protocol.hpp"
#include "speech/cloud/websocket.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <memory>
#include <utility>

namespace tv::speech::cloud {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

const tv::log::Target logger{"taviren_voice_lib::speech::cloud"};

using FrameResult = std::expected<WsFrame, boost::system::error_code>;
using EventSender = runtime::UnboundedSender<CloudEvent>;

// Reads every frame of the connection into a channel, so the session loop can
// wait for frames, audio and its consumer at once without cancelling a read.
// Ends at the first failed read: a Close frame, the end of the connection or
// the socket closed by abort().
runtime::Task<void> read_frames(std::shared_ptr<WsConnection> connection,
                                runtime::UnboundedSender<FrameResult> frames) {
  for (;;) {
    FrameResult frame = co_await connection->read();
    const bool failed = !frame;
    frames.send(std::move(frame));
    if (failed) co_return;
  }
}

// What the task and its watcher share; both run on the task's strand.
struct Guard {
  std::shared_ptr<WsConnection> connection;
  bool connected = false;
  runtime::Notify finished;
};

// The consumer's departure bounds what is left: a connection still being
// made is dropped at once; an established one gets `bound` for a write
// under way, "cancel" and the Close frame before its socket is closed, so a
// peer that stops reading cannot hold the task and its socket.
runtime::Task<void> watch_consumer(std::shared_ptr<Guard> guard, runtime::Task<void> consumer_gone,
                                   std::chrono::milliseconds bound) {
  runtime::Task<void> finished = guard->finished.notified();
  std::variant<std::monostate, std::monostate> first = co_await (std::move(consumer_gone) || std::move(finished));
  if (first.index() == 1) co_return;
  if (guard->connected) {
    runtime::Task<void> grace = runtime::sleep(bound);
    runtime::Task<void> done = guard->finished.notified();
    std::variant<std::monostate, std::monostate> second = co_await (std::move(grace) || std::move(done));
    if (second.index() == 1) co_return;
  }
  guard->connection->abort();
}

class Session {
 public:
  Session(WsConnection& connection, runtime::Receiver<CloudAudio>& audio, EventSender& events,
          runtime::Receiver<FrameResult>& frames, std::chrono::milliseconds close_bound)
      : connection_(connection), audio_(audio), events_(events), frames_(frames), close_bound_(close_bound) {}

  runtime::Task<void> run() {
    while (!ended_) {
      const CloudFailure broken = ready_seen_ ? CloudFailure::interrupted : CloudFailure::connect;
      // Sources in their fixed order: the consumer, a frame, then audio
      // (only once "ready" has come and until the audio is done).
      if (events_.is_closed()) {
        co_await cancel();
        continue;
      }
      if (std::optional<FrameResult> frame = frames_.try_recv()) {
        co_await on_frame(std::move(*frame), broken);
        continue;
      }
      if (audio_open()) {
        if (std::optional<CloudAudio> item = audio_.try_recv()) {
          co_await on_audio(std::move(*item));
          continue;
        }
        if (audio_.is_closed()) {
          audio_done_ = true;  // the audio source is gone without Finish: no "stop"
          continue;
        }
      }
      co_await wait_for_any();
    }
  }

 private:
  bool audio_open() const { return ready_seen_ && !audio_done_; }

  // Waits until a source has something and handles it.
  runtime::Task<void> wait_for_any() {
    runtime::Task<void> gone = events_.receiver_gone();
    runtime::Task<std::optional<FrameResult>> frame = frames_.recv();
    if (audio_open()) {
      runtime::Task<std::optional<CloudAudio>> audio = audio_.recv();
      std::variant<std::monostate, std::optional<FrameResult>, std::optional<CloudAudio>> next =
          co_await runtime::race(std::move(gone), std::move(frame), std::move(audio));
      if (next.index() == 1) {
        co_await on_frame(std::move(std::get<1>(next)), current_broken());
      } else if (next.index() == 2) {
        if (std::optional<CloudAudio>& item = std::get<2>(next)) {
          co_await on_audio(std::move(*item));
        } else {
          audio_done_ = true;
        }
      }
      co_return;
    }
    std::variant<std::monostate, std::optional<FrameResult>> next = co_await (std::move(gone) || std::move(frame));
    if (next.index() == 1) co_await on_frame(std::move(std::get<1>(next)), current_broken());
  }

  CloudFailure current_broken() const { return ready_seen_ ? CloudFailure::interrupted : CloudFailure::connect; }

  runtime::Task<void> on_frame(std::optional<FrameResult> frame, CloudFailure broken) {
    if (!frame || !*frame) {  // a Close frame, the end of the connection, a read error
      post_cloud_status(events_, broken);
      ended_ = true;
      co_return;
    }
    if ((*frame)->binary) co_return;
    std::optional<ServerMessage> message = read_server_message((*frame)->data);
    if (!message) co_return;
    if (std::holds_alternative<ServerReady>(*message)) {
      ready_seen_ = true;
      events_.send(cloud_event::Ready{});
    } else if (auto* partial = std::get_if<ServerPartial>(&*message)) {
      events_.send(cloud_event::Partial{std::move(partial->text)});
    } else if (auto* final = std::get_if<ServerFinal>(&*message)) {
      events_.send(cloud_event::Final{std::move(final->text)});
    } else if (std::holds_alternative<ServerEnd>(*message)) {
      events_.send(cloud_event::End{});
      co_await close();
    } else if (auto* error = std::get_if<ServerError>(&*message)) {
      post_cloud_status(events_, cloud_failure_from_code(error->code));
      co_await close();
    }
  }

  runtime::Task<void> on_audio(CloudAudio item) {
    if (std::holds_alternative<AudioFinish>(item)) {
      audio_done_ = true;
      const boost::system::error_code failed = co_await connection_.send_text(stop_message);
      if (failed) write_failed();
      co_return;
    }
    // Named, not a temporary in the loop header: the body suspends.
    const std::vector<std::string> frames = audio_frames(std::get<AudioSamples>(item).samples);
    for (const std::string& frame : frames) {
      const boost::system::error_code failed = co_await connection_.send_binary(frame);
      if (failed) {
        write_failed();
        co_return;
      }
    }
  }

  void write_failed() {
    post_cloud_status(events_, CloudFailure::interrupted);
    ended_ = true;
  }

  // The consumer has gone: "cancel", then Close; failures of either are
  // ignored. The watcher bounds both.
  runtime::Task<void> cancel() {
    ended_ = true;
    const boost::system::error_code failed = co_await connection_.send_text(cancel_message);
    if (!failed) co_await connection_.close(close_bound_);
  }

  runtime::Task<void> close() {
    ended_ = true;
    co_await connection_.close(close_bound_);
  }

  WsConnection& connection_;
  runtime::Receiver<CloudAudio>& audio_;
  EventSender& events_;
  runtime::Receiver<FrameResult>& frames_;
  std::chrono::milliseconds close_bound_;
  bool ready_seen_ = false;
  bool audio_done_ = false;
  bool ended_ = false;
};

WsRequest upgrade_request(const CloudStreamRequest& request) {
  WsRequest ws{.url = request.url,
               .headers = {{"authorization", "Bearer " + request.token}, {"user-agent", request.user_agent}}};
  if (request.installation_id) ws.headers.emplace_back("x-installation-id", *request.installation_id);
  return ws;
}

runtime::Task<void> run_cloud_stream(CloudStreamRequest request, CloudStreamOptions options,
                                     runtime::Receiver<CloudAudio> audio, EventSender events) {
  const runtime::Executor executor = co_await asio::this_coro::executor;
  auto guard = std::make_shared<Guard>();
  guard->connection = std::make_shared<WsConnection>(executor);
  // On this task's own strand, like the reader below: the connection is
  // never used from two threads at once.
  asio::co_spawn(executor, watch_consumer(guard, events.receiver_gone(), options.close_bound), asio::detached);

  WsRequest ws_request = upgrade_request(request);
  const std::expected<void, WsConnectError> connected = co_await guard->connection->connect(std::move(ws_request));
  if (events.is_closed()) {
    // The consumer left first: nothing posted, nothing logged.
    guard->finished.notify();
    guard->connection->abort();
    co_return;
  }
  if (!connected) {
    guard->finished.notify();
    guard->connection->abort();
    const WsConnectError& error = connected.error();
    if (error.kind == WsConnectError::Kind::unauthorized) {
      post_cloud_status(events, CloudFailure::unauthorized);
      co_return;
    }
    if (error.kind == WsConnectError::Kind::failed) {
      logger.debug("speech stream did not connect", tv::log::err(error.message));
    }
    post_cloud_status(events, CloudFailure::connect);
    co_return;
  }
  guard->connected = true;

  WsConnection& connection = *guard->connection;
  const std::string start = start_message(request.language);
  const boost::system::error_code start_failed = co_await connection.send_text(start);
  if (start_failed) {
    post_cloud_status(events, CloudFailure::connect);
  } else {
    std::pair<runtime::UnboundedSender<FrameResult>, runtime::Receiver<FrameResult>> frames =
        runtime::unbounded_channel<FrameResult>();
    asio::co_spawn(executor, read_frames(guard->connection, std::move(frames.first)), asio::detached);
    Session session(connection, audio, events, frames.second, options.close_bound);
    co_await session.run();
  }
  // The reader ends on the closed socket by itself; it holds the connection.
  guard->finished.notify();
  connection.abort();
}

}  // namespace

CloudStream spawn_cloud_stream(const runtime::Executor& executor, CloudStreamRequest request,
                               CloudStreamOptions options) {
  auto [audio_tx, audio_rx] = runtime::unbounded_channel<CloudAudio>();
  auto [events_tx, events_rx] = runtime::unbounded_channel<CloudEvent>();
  runtime::spawn(executor, run_cloud_stream(std::move(request), options, std::move(audio_rx), std::move(events_tx)),
                 "cloud speech stream");
  return CloudStream{std::move(audio_tx), std::move(events_rx)};
}

runtime::Task<std::optional<CloudEvent>> next_cloud_event(CloudStream& stream) {
  co_return co_await stream.events.recv();
}

void post_cloud_status(const runtime::UnboundedSender<CloudEvent>& events, CloudFailure reason) {
  events.send(cloud_event::Failed{reason});
}

CloudFailure cloud_failure_from_code(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, CloudFailure>, 6> known{{
      {"unauthorized", CloudFailure::unauthorized},
      {"disabled", CloudFailure::disabled},
      {"language-unsupported", CloudFailure::language_unsupported},
      {"busy", CloudFailure::busy},
      {"bad-request", CloudFailure::bad_request},
      {"too-long", CloudFailure::too_long},
  }};
  for (const auto& [text, failure] : known) {
    if (code == text) return failure;
  }
  return CloudFailure::upstream;
}

}  // namespace tv::speech::cloud
