#pragma once
// A connection of our own to the Wayland compositor, served by a thread: while
// we own the clipboard the compositor asks for our text at any time, also
// long after the write returned. Everything that touches the connection runs
// on that thread; the public methods hand it closures and wait.

#include "injector/closure_queue.hpp"

#include <memory>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace tv::injector::wayland {

class Connection {
 public:
  // Null when no compositor answers or it has no seat. `name` as in
  // WAYLAND_DISPLAY (a socket name or path); null means the environment's.
  static std::shared_ptr<Connection> open(const char* name = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // What the compositor offers: null where it does not.
  zwlr_data_control_manager_v1* data_control() const { return data_control_; }
  zwp_virtual_keyboard_manager_v1* virtual_keyboards() const { return virtual_keyboards_; }
  wl_seat* seat() const { return seat_; }
  wl_display* display() const { return display_; }
  // The seat had a keyboard when we connected (a headless one has none).
  bool seat_had_keyboard() const { return seat_had_keyboard_; }

  // Runs `f` on the connection's thread and returns its result.
  template <class F>
  auto call(F f) -> decltype(f()) {
    return ops_.call(std::move(f));
  }

  // On the connection's thread: writes `data` into `fd` as fast as the reader
  // takes it, without holding up the connection, then closes it.
  void write_and_close(int fd, std::string data);

  // The registry's announcements, bound as they come.
  struct Binder;

 private:
  Connection() = default;
  void loop();
  void continue_writes();

  struct Write {
    int fd;
    std::string data;
    std::size_t offset = 0;
  };

  wl_display* display_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_data_control_manager_v1* data_control_ = nullptr;
  zwp_virtual_keyboard_manager_v1* virtual_keyboards_ = nullptr;
  bool seat_had_keyboard_ = false;

  std::vector<Write> writes_;  // the connection's thread only
  ClosureQueue ops_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tv::injector::wayland
