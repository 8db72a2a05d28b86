/*
 * Owns and reads the X11 CLIPBOARD selection on a thread of its own. Public calls reach that
 * thread as closures through `ops_`, and its loop alternates between them, X events and the
 * deadline of a pending read. Writing takes the ownership, after which other clients' requests are
 * served from `owned_text_` and counted; reading asks the owner to convert and collects the answer
 * from a property on our window. The request counters are the state shared with callers' threads,
 * under `requests_mutex_`; the selection and transfer state belongs to the loop's thread.
 */
#include "injector/x11/clipboard.hpp"

#include "injector/closure_queue.hpp"
#include "x11/display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tv::injector::x11 {

using tv::x11::atom;

// Everything that touches the X connection runs on its thread; the public
// methods hand it closures and wait for their results.
class Clipboard::Connection {
 public:
  Connection(tv::x11::DisplayPtr display, ReaderReceipt receipt) : display_(std::move(display)), receipt_(receipt) {
    Display* d = display_.get();
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, window_, PropertyChangeMask);
    clipboard_ = atom(d, "CLIPBOARD");
    targets_ = atom(d, "TARGETS");
    timestamp_ = atom(d, "TIMESTAMP");
    incr_ = atom(d, "INCR");
    utf8_ = atom(d, "UTF8_STRING");
    text_targets_ = {utf8_, atom(d, "text/plain;charset=utf-8"), atom(d, "text/plain"), atom(d, "TEXT")};
    transfer_property_ = atom(d, "TV_CLIPBOARD");
    timestamp_property_ = atom(d, "TV_TIMESTAMP");
    // Zero means the server lacks the extension for big requests, so the plain limit applies.
    long max_request = XExtendedMaxRequestSize(d);
    if (max_request == 0) max_request = XMaxRequestSize(d);
    // The limit is in units of four bytes. Half of it leaves room for the request's header: a
    // limit of 65535 units gives pieces of 131070 bytes, and larger limits are capped at 256 KiB.
    chunk_size_ = std::min<std::size_t>(std::size_t(max_request) * 4 / 2, 256 * 1024);
    XFlush(d);
    // Started last: the loop uses the window and atoms set above, and until now this constructor
    // had the display to itself.
    thread_ = std::thread([this] { loop(); });
  }

  ~Connection() {
    // The flag is set on the loop's own thread, so it needs no lock. The window goes only after
    // the join, when nothing else uses the display.
    ops_.post([this] { stopping_ = true; });
    thread_.join();
    XDestroyWindow(display_.get(), window_);
  }

  std::optional<std::string> read_text(std::chrono::milliseconds timeout) {
    std::promise<std::optional<std::string>> done;
    auto result = done.get_future();
    // The promise is captured by reference, but `start_read` gets it by move before anything can
    // fulfil it, so this frame is still there while the reference is used.
    ops_.post([this, timeout, &done] { start_read(timeout, std::move(done)); });
    return result.get();
  }

  bool write_text(std::string text) {
    return ops_.call([this, &text] { return take_selection(std::move(text)); });
  }

  std::uint64_t text_requests() const {
    std::lock_guard lock(requests_mutex_);
    return text_requests_;
  }

  bool wait_text_request(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(requests_mutex_);
    // Losing the selection ends the wait as well, since no further request can come; the result is
    // then false unless one was counted before. Each successful write sets the count back to 0, so
    // `seen` must be taken after the write it refers to: with `seen` 0, the first counted request
    // gives true.
    requests_changed_.wait_until(lock, deadline, [&] { return text_requests_ > seen || !owning_; });
    return text_requests_ > seen;
  }

  std::optional<std::chrono::steady_clock::duration> first_request_after() const {
    std::lock_guard lock(requests_mutex_);
    return first_request_after_;
  }

  bool restore_text(std::string text, std::chrono::steady_clock::time_point until) {
    return ops_.call([this, &text, until] {
      // A copy: a take the server refuses leaves our text where it was.
      std::optional<std::string> ours = owned_text_;
      std::optional<XID> reader;
      {
        // Read before the take, which clears `reader_client_`; likewise `kept_reader_` is set
        // after it, as the take clears that too. With no text of ours or no known reader, this is
        // a plain write.
        std::lock_guard lock(requests_mutex_);
        reader = reader_client_;
      }
      if (!take_selection(std::move(text))) return false;
      if (ours && reader) kept_reader_ = KeptReader{*reader, std::move(*ours), until};
      return true;
    });
  }

  bool count_only_focused_reader() {
    if (receipt_ != ReaderReceipt::focused_client) return false;
    return ops_.call([this] {
      // To be called after a write, since taking the selection clears the chosen reader. No focus,
      // focus that follows the pointer, and focus on the root window name no application, so
      // counting then stays open to every client.
      Window focus = None;
      int revert = 0;
      XGetInputFocus(display_.get(), &focus, &revert);
      if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(display_.get())) return false;
      std::lock_guard lock(requests_mutex_);
      reader_client_ = client_of(focus);
      return true;
    });
  }

 private:
  struct Read {
    std::promise<std::optional<std::string>> done;
    std::vector<Atom> targets;  // still to try, best first
    std::chrono::steady_clock::time_point deadline;
    bool incremental = false;
    std::string data;
  };
  // Holds its own copy of the text, so a transfer under way goes on unchanged when the clipboard
  // takes another text or is lost.
  struct Outgoing {
    std::string data;
    std::size_t offset = 0;
  };
  // A reader that goes on getting the text it fetched after the clipboard
  // took another (see restore_text).
  struct KeptReader {
    XID client;
    std::string text;
    std::chrono::steady_clock::time_point until;
  };

  // Every window a client makes carries the client's resource base: the bits
  // outside the server's resource mask, which is the same for all clients.
  XID client_of(Window window) const {
    // With a mask of 0x1fffff, window 0x3a00007 gives 0x3a00000, as does any other window of that
    // client.
    return window & ~xcb_get_setup(XGetXCBConnection(display_.get()))->resource_id_mask;
  }

  void loop() {
    Display* d = display_.get();
    while (!stopping_) {
      ops_.run_pending();
      // Drained before the poll: Xlib may already have read events into its own queue, and the
      // socket would not show those as readable.
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        handle(event);
      }
      XFlush(d);
      if (stopping_) break;
      // Without a read pending, poll waits with no limit, until the server or a closure wakes it.
      int timeout_ms = -1;
      if (read_) {
        auto left = read_->deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
          finish_read(std::nullopt);
          continue;
        }
        // Rounded up: 0.4 ms left gives 1, where 0 would make the loop spin until the deadline.
        timeout_ms = int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
      }
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {ops_.fd(), POLLIN, 0}};
      poll(fds, 2, timeout_ms);
    }
    // The caller of a read still pending is blocked on its future, so it gets an answer before the
    // thread ends.
    if (read_) finish_read(std::nullopt);
  }

  void handle(const XEvent& event) {
    switch (event.type) {
      case SelectionRequest: serve(event.xselectionrequest); break;
      case SelectionClear:
        if (event.xselectionclear.selection == clipboard_) lose_selection();
        break;
      case SelectionNotify:
        if (read_ && event.xselection.selection == clipboard_) on_converted(event.xselection);
        break;
      case PropertyNotify: on_property(event.xproperty); break;
      default: break;
    }
  }

  // --- owning -------------------------------------------------------------

  // ICCCM wants a real server time for the ownership, not CurrentTime: an
  // empty property change on our window answers with one.
  Time server_time() {
    Display* d = display_.get();
    // Appending no bytes leaves the property as it was but still raises the PropertyNotify that
    // carries the time.
    XChangeProperty(d, window_, timestamp_property_, utf8_, 8, PropModeAppend, nullptr, 0);
    for (;;) {
      XEvent event;
      XWindowEvent(d, window_, PropertyChangeMask, &event);
      if (event.xproperty.atom == timestamp_property_) return event.xproperty.time;
      // Other property events on our window are taken from the queue here too. They are passed on,
      // or a piece of an incremental read would be lost.
      handle(event);
    }
  }

  bool take_selection(std::string text) {
    Display* d = display_.get();
    Time now = server_time();
    XSetSelectionOwner(d, clipboard_, window_, now);
    // The server ignores a refused take without an error, so the owner is asked for. Nothing of
    // our state has changed up to this point, and a failure leaves the former text and counters as
    // they were.
    if (XGetSelectionOwner(d, clipboard_) != window_) return false;
    owned_text_ = std::move(text);
    owned_since_ = now;
    kept_reader_.reset();
    std::lock_guard lock(requests_mutex_);
    owning_ = true;
    text_requests_ = 0;
    written_at_ = std::chrono::steady_clock::now();
    first_request_after_.reset();
    reader_client_.reset();
    return true;
  }

  void lose_selection() {
    owned_text_.reset();
    kept_reader_.reset();
    std::lock_guard lock(requests_mutex_);
    owning_ = false;
    // Wakes `wait_text_request`, which would otherwise sit out its deadline for a request that
    // cannot come.
    requests_changed_.notify_all();
  }

  bool is_text_target(Atom target) const { return std::ranges::find(text_targets_, target) != text_targets_.end(); }

  // Answers each request with a SelectionNotify, refused ones too, where property None says no;
  // without it the requestor would wait in vain. The data is put on the requestor's window before
  // the notice that announces it.
  void serve(const XSelectionRequestEvent& request) {
    Display* d = display_.get();
    // Obsolete clients leave the property out and mean the target.
    Atom property = request.property == None ? request.target : request.property;
    if (request.selection != clipboard_ || !owned_text_ || request.owner != window_) {
      property = None;
    } else if (request.target == targets_) {
      // Xlib takes items of format 32 as an array of long, which has the size of Atom, so the
      // vector goes out as it is. The time below is held in a long for the same reason.
      std::vector<Atom> offered{targets_, timestamp_};
      offered.insert(offered.end(), text_targets_.begin(), text_targets_.end());
      XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered.data()), int(offered.size()));
    } else if (request.target == timestamp_) {
      long time = long(owned_since_);
      XChangeProperty(d, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&time), 1);
    } else if (is_text_target(request.target)) {
      // A request answered with the kept text is not counted: it says nothing about who has read
      // the present one.
      if (const std::string* kept = kept_text_for(request.requestor)) {
        send_text(request.requestor, property, *kept);
      } else {
        send_text(request.requestor, property, *owned_text_);
        count_request(request.requestor);
      }
    } else {
      property = None;
    }
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = property;
    reply.time = request.time;
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  const std::string* kept_text_for(Window requestor) const {
    if (!kept_reader_ || client_of(requestor) != kept_reader_->client) return nullptr;
    // The kept text ends exactly at `until`; from then on the same client gets the present text
    // and is counted.
    if (std::chrono::steady_clock::now() >= kept_reader_->until) return nullptr;
    return &kept_reader_->text;
  }

  void count_request(Window requestor) {
    std::lock_guard lock(requests_mutex_);
    // Taken before the filter, so it tells of the first reader of any kind. If another client asks
    // after 3 ms and the chosen one after 20, this stays at 3 ms while the count rises only with
    // the second.
    if (!first_request_after_) first_request_after_ = std::chrono::steady_clock::now() - written_at_;
    if (reader_client_ && client_of(requestor) != *reader_client_) return;
    ++text_requests_;
    requests_changed_.notify_all();
  }

  void send_text(Window requestor, Atom property, const std::string& text) {
    Display* d = display_.get();
    if (text.size() <= chunk_size_) {
      XChangeProperty(d, requestor, property, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
      return;
    }
    // Too large for one request: the requestor deletes the property after each
    // piece and we answer with the next, ending with an empty one.
    XSelectInput(d, requestor, PropertyChangeMask);
    // The INCR property holds the size, not text. The text itself waits in `outgoing_` until the
    // requestor deletes this property.
    long size = long(text.size());
    XChangeProperty(d, requestor, property, incr_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
    outgoing_[{requestor, property}] = Outgoing{text, 0};
  }

  void continue_outgoing(Window requestor, Atom property) {
    auto it = outgoing_.find({requestor, property});
    if (it == outgoing_.end()) return;
    Outgoing& transfer = it->second;
    // With pieces of 256 KiB, a text of 600 KiB goes out as 256, 256, 88 and then 0 KiB. The empty
    // piece marks the end for the reader, and only then is the transfer forgotten.
    std::size_t length = std::min(chunk_size_, transfer.data.size() - transfer.offset);
    XChangeProperty(display_.get(), requestor, property, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(transfer.data.data() + transfer.offset), int(length));
    transfer.offset += length;
    if (length == 0) {
      XSelectInput(display_.get(), requestor, NoEventMask);
      outgoing_.erase(it);
    }
  }

  // --- reading ------------------------------------------------------------

  void start_read(std::chrono::milliseconds timeout, std::promise<std::optional<std::string>> done) {
    // The owner's word is authoritative; our SelectionClear may still be in flight.
    Window owner = XGetSelectionOwner(display_.get(), clipboard_);
    // Our own text is returned directly, without a conversion through the server.
    if (owned_text_ && owner == window_) {
      done.set_value(owned_text_);
      return;
    }
    if (owned_text_) lose_selection();
    if (owner == None) {
      done.set_value(std::nullopt);
      return;
    }
    read_.emplace();
    read_->done = std::move(done);
    read_->targets = {utf8_, XA_STRING};
    // One deadline covers the whole read: a second target or further pieces do not extend it.
    read_->deadline = std::chrono::steady_clock::now() + timeout;
    request_next_target();
  }

  void request_next_target() {
    if (read_->targets.empty()) {
      finish_read(std::nullopt);
      return;
    }
    Atom target = read_->targets.front();
    read_->targets.erase(read_->targets.begin());
    // Removes what an earlier conversion may have left, so that only the answer to this one is
    // found there.
    XDeleteProperty(display_.get(), window_, transfer_property_);
    XConvertSelection(display_.get(), clipboard_, target, transfer_property_, window_, CurrentTime);
  }

  void on_converted(const XSelectionEvent& event) {
    // The owner refused this target, so the next is tried: UTF8_STRING first, then STRING.
    if (event.property == None) {
      request_next_target();
      return;
    }
    auto value = take_property();
    if (!value) {
      finish_read(std::nullopt);
    } else if (value->type == incr_) {
      // Deleting the property (done by take_property) asks for the first piece.
      read_->incremental = true;
    } else {
      finish_read(decode(*value));
    }
  }

  void on_property(const XPropertyEvent& event) {
    // Changes on another window concern a text we are sending, where a deletion asks for the next
    // piece. Those on our own window concern the text we are reading, where a new value is a piece
    // that has arrived.
    if (event.window != window_) {
      if (event.state == PropertyDelete) continue_outgoing(event.window, event.atom);
      return;
    }
    if (!read_ || !read_->incremental || event.atom != transfer_property_ || event.state != PropertyNewValue) {
      return;
    }
    auto value = take_property();
    if (!value) {
      finish_read(std::nullopt);
    } else if (value->data.empty()) {
      // An empty piece ends an incremental transfer; the pieces gathered so far are the text.
      finish_read(std::move(read_->data));
    } else {
      read_->data += decode(*value);
    }
  }

  struct Property {
    Atom type;
    std::string data;
  };

  std::optional<Property> take_property() {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* bytes = nullptr;
    // The True deletes the property once it is read whole, which in an incremental transfer tells
    // the owner to send the next piece. The length is counted in units of four bytes, hence the
    // division.
    if (XGetWindowProperty(display_.get(), window_, transfer_property_, 0, LONG_MAX / 4, True, AnyPropertyType,
                           &type, &format, &items, &left, &bytes) != Success) {
      return std::nullopt;
    }
    Property property{type, {}};
    if (bytes != nullptr) {
      property.data.assign(reinterpret_cast<char*>(bytes), items * std::size_t(format / 8));
      XFree(bytes);
    }
    return property;
  }

  // STRING is Latin-1; everything else we ask for is UTF-8.
  std::string decode(const Property& property) const {
    if (property.type != XA_STRING) return property.data;
    std::string utf8;
    for (unsigned char c : property.data) {
      if (c < 0x80) {
        utf8 += char(c);
      } else {
        // Latin-1 codes equal the Unicode code points, so two bytes are enough: 0xE9 becomes 0xC3
        // 0xA9.
        utf8 += char(0xC0 | (c >> 6));
        utf8 += char(0x80 | (c & 0x3F));
      }
    }
    return utf8;
  }

  void finish_read(std::optional<std::string> text) {
    // Needs a pending read. Clearing `read_` afterwards makes the loop drop its deadline and
    // ignore a late answer from the owner.
    read_->done.set_value(std::move(text));
    read_.reset();
  }

  tv::x11::DisplayPtr display_;
  const ReaderReceipt receipt_;
  Window window_ = None;
  Atom clipboard_, targets_, timestamp_, incr_, utf8_, transfer_property_, timestamp_property_;
  std::vector<Atom> text_targets_;
  std::size_t chunk_size_ = 0;

  // Set exactly while we hold the selection as far as this thread knows; `owning_` below is the
  // same fact for the threads that wait.
  std::optional<std::string> owned_text_;
  Time owned_since_ = CurrentTime;
  std::optional<KeptReader> kept_reader_;
  std::map<std::pair<Window, Atom>, Outgoing> outgoing_;
  std::optional<Read> read_;

  // Guards the members down to `reader_client_`, which the loop's thread writes and callers read
  // from theirs.
  mutable std::mutex requests_mutex_;
  std::condition_variable requests_changed_;
  std::uint64_t text_requests_ = 0;
  bool owning_ = false;
  std::chrono::steady_clock::time_point written_at_;
  std::optional<std::chrono::steady_clock::duration> first_request_after_;
  std::optional<XID> reader_client_;  // counted alone, when set

  ClosureQueue ops_;
  bool stopping_ = false;
  std::thread thread_;
};

std::unique_ptr<Clipboard> Clipboard::open(const char* display_name, ReaderReceipt receipt) {
  // The display is opened on the caller's thread, so a failure shows as null before any thread is
  // started.
  auto display = tv::x11::open_display(display_name);
  if (!display) return nullptr;
  return std::unique_ptr<Clipboard>(new Clipboard(std::make_unique<Connection>(std::move(display), receipt)));
}

Clipboard::Clipboard(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
Clipboard::~Clipboard() = default;

std::optional<std::string> Clipboard::read_text(std::chrono::milliseconds timeout) {
  return connection_->read_text(timeout);
}

bool Clipboard::write_text(std::string text) { return connection_->write_text(std::move(text)); }

std::uint64_t Clipboard::text_requests() const { return connection_->text_requests(); }

bool Clipboard::wait_text_request(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  return connection_->wait_text_request(seen, deadline);
}

std::optional<std::chrono::steady_clock::duration> Clipboard::first_request_after() const {
  return connection_->first_request_after();
}

bool Clipboard::count_only_focused_reader() { return connection_->count_only_focused_reader(); }

bool Clipboard::restore_text(std::string text, std::chrono::steady_clock::time_point until) {
  return connection_->restore_text(std::move(text), until);
}

}  // namespace tv::injector::x11
