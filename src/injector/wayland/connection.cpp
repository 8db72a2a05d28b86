/*
 * Connects to the Wayland compositor, binds the seat and the two managers, then leaves the
 * connection to a thread. That thread takes turns between closures queued in ops_, compositor
 * events and unfinished pipe writes, and sleeps in one poll over all their descriptors. open()
 * makes its roundtrips before the thread starts, so the bound globals are set before a closure can
 * run. The destructor stops the thread through the same queue and tears down only after the join.
 */
#include "injector/wayland/connection.hpp"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tv::injector::wayland {

struct Connection::Binder {
  // Binds at version 1 whatever newer version is announced, so requests added later must not be
  // used. The first seat is kept and further ones are ignored.
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    std::string_view which(interface);
    if (which == wl_seat_interface.name && self->seat_ == nullptr) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
      wl_seat_add_listener(self->seat_, &seat_listener, self);
    } else if (which == zwlr_data_control_manager_v1_interface.name) {
      self->data_control_ = static_cast<zwlr_data_control_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    } else if (which == zwp_virtual_keyboard_manager_v1_interface.name) {
      self->virtual_keyboards_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
          wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
    (void)version;
  }
  static void global_remove(void*, wl_registry*, std::uint32_t) {}
  static void capabilities(void* data, wl_seat*, std::uint32_t caps) {
    static_cast<Connection*>(data)->seat_had_keyboard_ = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  }
  // The name event came with seat version 2, but libwayland aborts on a null handler, so the slot
  // is filled.
  static void seat_name(void*, wl_seat*, const char*) {}

  static constexpr wl_registry_listener registry_listener{global, global_remove};
  static constexpr wl_seat_listener seat_listener{capabilities, seat_name};
};

std::shared_ptr<Connection> Connection::open(const char* name) {
  wl_display* display = wl_display_connect(name);
  if (display == nullptr) return nullptr;
  std::shared_ptr<Connection> self(new Connection());
  self->display_ = display;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &Binder::registry_listener, self.get());
  // The globals, then the seat's capabilities.
  if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0 || self->seat_ == nullptr) {
    // The registry must go before the display, which the destructor of `self` disconnects on
    // return. No thread runs yet, so that destructor skips the join.
    wl_registry_destroy(registry);
    return nullptr;
  }
  wl_registry_destroy(registry);
  // A raw pointer, because a shared one held by the thread would keep the connection alive and its
  // destructor would never run.
  self->thread_ = std::thread([raw = self.get()] { raw->loop(); });
  return self;
}

Connection::~Connection() {
  if (thread_.joinable()) {
    // Set by a closure, so the flag changes on the loop's own thread and the queue wakes its poll.
    ops_.post([this] { stopping_ = true; });
    thread_.join();
  }
  for (const Write& write : writes_) close(write.fd);
  if (virtual_keyboards_) zwp_virtual_keyboard_manager_v1_destroy(virtual_keyboards_);
  if (data_control_) zwlr_data_control_manager_v1_destroy(data_control_);
  if (seat_) wl_seat_destroy(seat_);
  wl_display_disconnect(display_);
}

void Connection::write_and_close(int fd, std::string data) {
  // With O_NONBLOCK a full pipe gives EAGAIN instead of stalling the loop; the rest waits in
  // writes_ for POLLOUT.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  writes_.push_back({fd, std::move(data)});
  continue_writes();
}

// Writes what each reader takes now (the pipes do not block). A reader that
// went away gives EPIPE: SIGPIPE is blocked on this thread, and
// the one a write raised is taken back so it never reaches the process.
void Connection::continue_writes() {
  // Backwards, so that erasing entry i does not shift those still to visit.
  for (std::size_t i = writes_.size(); i-- > 0;) {
    Write& w = writes_[i];
    bool finished = false;
    while (w.offset < w.data.size()) {
      ssize_t n = ::write(w.fd, w.data.data() + w.offset, w.data.size() - w.offset);
      if (n > 0) {
        // If a pipe takes 65536 of 100000 bytes, the offset stops there and a later call sends the
        // other 34464.
        w.offset += std::size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (errno == EPIPE) {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        timespec now{};
        // The zero timeout makes this return at once even when no signal is pending.
        sigtimedwait(&pipe_signal, nullptr, &now);
      }
      finished = true;
      break;
    }
    // An empty text skips the loop above and is closed here at once, which the reader sees as its
    // end.
    if (finished || w.offset == w.data.size()) {
      close(w.fd);
      writes_.erase(writes_.begin() + std::ptrdiff_t(i));
    }
  }
}

void Connection::loop() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  wl_display* d = display_;
  while (!stopping_) {
    ops_.run_pending();
    // The closure that stops us has just used up its wake-up, so without this check the poll below
    // could sleep forever.
    if (stopping_) break;
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    wl_display_flush(d);
    std::vector<pollfd> fds{{wl_display_get_fd(d), POLLIN, 0}, {ops_.fd(), POLLIN, 0}};
    for (const Write& w : writes_) fds.push_back({w.fd, POLLOUT, 0});
    poll(fds.data(), fds.size(), -1);
    if (fds[0].revents & POLLIN) {
      wl_display_read_events(d);
    } else {
      // Each successful prepare_read needs a read or a cancel, or other readers of this display
      // would wait for us.
      wl_display_cancel_read(d);
    }
    wl_display_dispatch_pending(d);
    continue_writes();
    // A compositor that went away (or hung up on us) leaves nothing to serve;
    // the thread goes on running the closures, which then fail quietly.
    if (wl_display_get_error(d) != 0 || (fds[0].revents & (POLLHUP | POLLERR))) {
      // Polls the queue alone: the dead connection's descriptor would stay ready and make the loop
      // spin.
      while (!stopping_) {
        pollfd wake{ops_.fd(), POLLIN, 0};
        poll(&wake, 1, -1);
        ops_.run_pending();
      }
    }
  }
}

}  // namespace tv::injector::wayland
