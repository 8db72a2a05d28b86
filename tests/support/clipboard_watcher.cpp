/*
 * Follows the CLIPBOARD owner on an X connection of its own and collects each text it can fetch. A
 * change of owner leads, after the delay, to a conversion request, and the owner's answer arrives
 * later as a separate event that carries the text into the list. Once the thread runs, it alone
 * uses the display; other threads share only the locked list and the event descriptor that stops
 * it.
 */
#include "support/clipboard_watcher.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tv::test {

class ClipboardWatcher::Loop {
 public:
  explicit Loop(std::chrono::milliseconds after) : display_(XOpenDisplay(nullptr)), after_(after) {
    if (display_ == nullptr) throw std::runtime_error("no X display for the clipboard watcher");
    int error_base = 0;
    if (!XFixesQueryExtension(display_, &fixes_event_base_, &error_base)) {
      // A constructor that throws gets no destructor call, so the display is closed here by hand.
      XCloseDisplay(display_);
      throw std::runtime_error("the X server has no XFIXES");
    }
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    property_ = XInternAtom(display_, "TV_WATCHED", False);
    XFixesSelectSelectionInput(display_, window_, clipboard_, XFixesSetSelectionOwnerNotifyMask);
    // Answered only once the server has taken the selection of events.
    XSync(display_, False);
    // The thread starts last, when the constructor has finished with the display, so the two do
    // not use the connection at once.
    thread_ = std::thread([this] { run(); });
  }

  ~Loop() {
    // An eventfd takes an eight-byte count, and any nonzero one wakes the poll. The display may be
    // closed only after the join, since the thread reads from it until then.
    std::uint64_t one = 1;
    (void)!write(stop_, &one, sizeof one);
    thread_.join();
    close(stop_);
    XCloseDisplay(display_);
  }

  std::vector<std::string> fetched() const {
    std::lock_guard lock(mutex_);
    return fetched_;
  }

 private:
  void run() {
    for (;;) {
      // Xlib may already have read events into its own queue, where poll cannot see them. The
      // queue is emptied first, or the thread could sleep with an event waiting.
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_, POLLIN, 0}};
      poll(fds, 2, -1);
      if (fds[1].revents != 0) return;
    }
  }

  void handle(XEvent& event) {
    // The server assigns extension event numbers at run time, so the type is compared with the
    // base it returned.
    if (event.type == fixes_event_base_ + XFixesSelectionNotify) {
      auto& changed = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
      // Without an owner there is nobody to ask for a text.
      if (changed.owner == None || changed.owner == window_) return;
      std::this_thread::sleep_for(after_);
      // This only asks for the text. The answer is a SelectionNotify event, whose property is None
      // when the owner cannot give UTF-8.
      XConvertSelection(display_, clipboard_, utf8_, property_, window_, changed.selection_timestamp);
      XFlush(display_);
    } else if (event.type == SelectionNotify && event.xselection.property != None) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long left = 0;
      unsigned char* bytes = nullptr;
      // The length counts 32-bit units, so this asks for the whole value in one read. True deletes
      // the property once it is read, which leaves it clear for the next answer.
      if (XGetWindowProperty(display_, window_, property_, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                             &items, &left, &bytes) == Success &&
          bytes != nullptr) {
        std::lock_guard lock(mutex_);
        fetched_.emplace_back(reinterpret_cast<char*>(bytes), items);
        XFree(bytes);
      }
    }
  }

  Display* display_;
  const std::chrono::milliseconds after_;
  int fixes_event_base_ = 0;
  Window window_ = None;
  Atom clipboard_, utf8_, property_;
  int stop_ = eventfd(0, EFD_CLOEXEC);
  mutable std::mutex mutex_;
  std::vector<std::string> fetched_;
  std::thread thread_;
};

ClipboardWatcher::ClipboardWatcher(std::chrono::milliseconds after) : loop_(std::make_unique<Loop>(after)) {}
// Defined here because the unique_ptr needs the complete Loop to delete it.
ClipboardWatcher::~ClipboardWatcher() = default;

std::vector<std::string> ClipboardWatcher::fetched() const { return loop_->fetched(); }

}  // namespace tv::test
