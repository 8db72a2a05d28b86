/*
 * Offers our text to other applications and reads theirs through the wlr data-control protocol,
 * which needs no focused window. A write installs a source; for each fetch the compositor then
 * sends a pipe, which is counted and passed to the connection's writer. A read answers from our
 * own copy while that source stands, and otherwise asks the current selection's owner through a
 * pipe. Protocol objects, offers and the owned text are used on the connection's thread, while the
 * fetch count and owning_ are shared with waiting threads under requests_mutex_.
 */
#include "injector/wayland/data_control_clipboard.hpp"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

namespace tv::injector::wayland {
namespace {

// Best first. Applications ask for any of them; all carry UTF-8 here.
constexpr std::array<std::string_view, 4> text_types{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                                     "TEXT"};

bool is_text_type(std::string_view type) { return std::ranges::find(text_types, type) != text_types.end(); }

}  // namespace

struct DataControlClipboard::Events {
  static DataControlClipboard* self(void* data) { return static_cast<DataControlClipboard*>(data); }

  static void offer_type(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
    self(data)->offers_[offer].emplace_back(type);
  }
  // The subscript alone makes an empty list for the offer. The listener has to be added in this
  // handler, since the events naming the types come right after it.
  static void data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    self(data)->offers_[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &offer_listener, data);
  }
  // Erases and destroys together, so offers_ holds only live proxies. Null is accepted because
  // there may have been no selection before.
  static void forget(DataControlClipboard* board, zwlr_data_control_offer_v1* offer) {
    if (offer == nullptr) return;
    board->offers_.erase(offer);
    zwlr_data_control_offer_v1_destroy(offer);
  }
  // Takes the new offer and destroys the one it replaces. A null offer means that nothing is
  // selected, and receive_text then gives -1.
  static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    forget(self(data), std::exchange(self(data)->selection_, offer));
  }
  // Offers of the primary selection are not ours to keep.
  static void primary_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    forget(self(data), offer);
  }
  // The device is dead from here on; the null pointer makes later writes return false.
  static void finished(void* data, zwlr_data_control_device_v1*) {
    auto* board = self(data);
    zwlr_data_control_device_v1_destroy(board->device_);
    board->device_ = nullptr;
  }

  // The descriptor is ours to close on every path: a refused request is closed at once, so its
  // reader sees an empty end instead of waiting, and otherwise write_and_close takes it over.
  static void send(void* data, zwlr_data_control_source_v1* source, const char* type, int fd) {
    auto* board = self(data);
    if (source != board->source_ || !board->owned_text_ || !is_text_type(type)) {
      close(fd);
      return;
    }
    // Counted first: the reader may see the end of the text before this
    // thread comes back from writing it.
    {
      std::lock_guard lock(board->requests_mutex_);
      // Only the first fetch sets the delay. With fetches 3 ms and 40 ms after the write, the
      // count is 2 and the delay stays 3 ms.
      if (board->text_requests_++ == 0)
        board->first_request_after_ = std::chrono::steady_clock::now() - board->written_at_;
      board->requests_changed_.notify_all();
    }
    // Passes a copy, so a text still being sent to a slow reader survives the next write_text or
    // drop_source.
    board->connection_->write_and_close(fd, *board->owned_text_);
  }
  // Another selection replaced ours. For the current source, drop_source also wakes whoever waits
  // for a fetch that can no longer come.
  static void cancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* board = self(data);
    if (source == board->source_) {
      board->drop_source();
    } else {
      zwlr_data_control_source_v1_destroy(source);
    }
  }

  static constexpr zwlr_data_control_offer_v1_listener offer_listener{offer_type};
  // The slots follow the protocol's event order, not that of the functions above.
  static constexpr zwlr_data_control_device_v1_listener device_listener{data_offer, selection, finished,
                                                                        primary_selection};
  static constexpr zwlr_data_control_source_v1_listener source_listener{send, cancelled};
};

std::unique_ptr<DataControlClipboard> DataControlClipboard::open(std::shared_ptr<Connection> connection) {
  if (!connection || connection->data_control() == nullptr) return nullptr;
  std::unique_ptr<DataControlClipboard> board(new DataControlClipboard(std::move(connection)));
  // Done on the connection's thread, because the roundtrip runs the handlers that fill offers_ and
  // selection_.
  bool ready = board->connection_->call([raw = board.get()] {
    Connection& c = *raw->connection_;
    raw->device_ = zwlr_data_control_manager_v1_get_data_device(c.data_control(), c.seat());
    zwlr_data_control_device_v1_add_listener(raw->device_, &Events::device_listener, raw);
    // The current selection arrives at once.
    return wl_display_roundtrip(c.display()) >= 0;
  });
  if (!ready) return nullptr;
  return board;
}

DataControlClipboard::DataControlClipboard(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

DataControlClipboard::~DataControlClipboard() {
  // The listeners hold a raw pointer to this object. Tearing down on their thread, and waiting for
  // it, means that no handler can run on a destroyed board.
  connection_->call([this] {
    drop_source();
    for (auto& [offer, types] : offers_) zwlr_data_control_offer_v1_destroy(offer);
    offers_.clear();
    // Its offer was in offers_ and went with the loop above, so destroying it here would be a
    // second time.
    selection_ = nullptr;
    if (device_) zwlr_data_control_device_v1_destroy(device_);
    wl_display_flush(connection_->display());
  });
}

// Gives up our text and wakes the waiters through owning_. The fetch count is left as it is, so
// fetches already made can still be read until the next write.
void DataControlClipboard::drop_source() {
  if (source_) zwlr_data_control_source_v1_destroy(source_);
  source_ = nullptr;
  owned_text_.reset();
  std::lock_guard lock(requests_mutex_);
  owning_ = false;
  requests_changed_.notify_all();
}

bool DataControlClipboard::write_text(std::string text) {
  return connection_->call([this, &text] {
    if (device_ == nullptr) return false;
    drop_source();
    source_ = zwlr_data_control_manager_v1_create_data_source(connection_->data_control());
    zwlr_data_control_source_v1_add_listener(source_, &Events::source_listener, this);
    for (std::string_view type : text_types) zwlr_data_control_source_v1_offer(source_, std::string(type).c_str());
    zwlr_data_control_device_v1_set_selection(device_, source_);
    owned_text_ = std::move(text);
    // drop_source takes this same mutex, so it has to be finished before the lock. No fetch is
    // lost by resetting the count after set_selection: send runs on this thread too and cannot
    // come in between.
    std::lock_guard lock(requests_mutex_);
    owning_ = true;
    text_requests_ = 0;
    written_at_ = std::chrono::steady_clock::now();
    first_request_after_.reset();
    // EAGAIN only means that the socket is full: the requests stay queued and the loop flushes
    // them later.
    return wl_display_flush(connection_->display()) >= 0 || errno == EAGAIN;
  });
}

// Asks the selection's owner for its text through a pipe; the read end, or -1.
int DataControlClipboard::receive_text() {
  if (selection_ == nullptr) return -1;
  const auto& types = offers_[selection_];
  // Walks our list, not the owner's, so our preference decides: an offer of TEXT and then
  // UTF8_STRING gives UTF8_STRING.
  auto type = std::ranges::find_first_of(text_types, types);
  if (type == text_types.end()) return -1;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  zwlr_data_control_offer_v1_receive(selection_, std::string(*type).c_str(), ends[1]);
  wl_display_flush(connection_->display());
  // While we held a write end ourselves, the reader would never see the end of the text.
  close(ends[1]);
  return ends[0];
}

std::optional<std::string> DataControlClipboard::read_text(std::chrono::milliseconds timeout) {
  struct Asked {
    std::optional<std::string> ours;
    int fd = -1;
  };
  // The compositor's word is authoritative: a replacement of our text may be
  // on its way; a roundtrip brings it in before we answer with our own.
  Asked asked = connection_->call([this] {
    wl_display_roundtrip(connection_->display());
    // Answered from memory: going through the pipe would reach our own send and count this read as
    // another application's fetch.
    if (owned_text_) return Asked{owned_text_, -1};
    return Asked{std::nullopt, receive_text()};
  });
  if (asked.ours) return asked.ours;
  if (asked.fd < 0) return std::nullopt;
  // Read here, not on the connection's thread: the owner may be slow, and it
  // may be a client that needs that thread to answer.
  std::string text;
  // One deadline for the whole text, so an owner that trickles bytes cannot extend it.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Rounded up, so that 0.4 ms left polls for 1 ms instead of counting as expired.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{asked.fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0) break;
    char chunk[4096];
    ssize_t n = ::read(asked.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the text, which may be empty; an error drops what was read so far.
    if (n <= 0) {
      close(asked.fd);
      if (n < 0) return std::nullopt;
      return text;
    }
    text.append(chunk, std::size_t(n));
  }
  // Out of time: a partial text is reported as none, since paste would later put it back as the
  // user's whole clipboard.
  close(asked.fd);
  return std::nullopt;
}

std::uint64_t DataControlClipboard::text_requests() const {
  std::lock_guard lock(requests_mutex_);
  return text_requests_;
}

// The condition is checked before sleeping, so with `seen` 1 and a count of 2 it returns true at
// once, even past the deadline. Losing the clipboard ends the wait early.
bool DataControlClipboard::wait_text_request(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(requests_mutex_);
  requests_changed_.wait_until(lock, deadline, [&] { return text_requests_ > seen || !owning_; });
  return text_requests_ > seen;
}

// Keeps its value after our text is replaced, until the next write clears it.
std::optional<std::chrono::steady_clock::duration> DataControlClipboard::first_request_after() const {
  std::lock_guard lock(requests_mutex_);
  return first_request_after_;
}

}  // namespace tv::injector::wayland
