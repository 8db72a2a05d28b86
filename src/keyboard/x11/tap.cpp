#include "keyboard/x11/tap.hpp"

#include "keyboard/keys/key_table.hpp"
#include "log/log.hpp"
#include "util/stoppable_sleep.hpp"
#include "x11/display.hpp"
#include "x11/trust.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace tv::keyboard::x11 {
namespace {

const log::Target logger{"taviren_voice_lib::keyboard::x11"};

// Modifier keys by position (Linux input code + 8), left and right apart, so
// that releasing one of two held Controls leaves Control held.
struct ModifierKey {
  unsigned keycode;
  std::uint8_t modifier;
};
constexpr ModifierKey modifier_keys[] = {
    {29 + 8, mod_ctrl},   {97 + 8, mod_ctrl},    // left, right Control
    {56 + 8, mod_alt},    {100 + 8, mod_alt},    // left, right Alt
    {42 + 8, mod_shift},  {54 + 8, mod_shift},   // left, right Shift
    {125 + 8, mod_super}, {126 + 8, mod_super},  // left, right Super
};

const ModifierKey* find_modifier(unsigned keycode) {
  for (const ModifierKey& key : modifier_keys) {
    if (key.keycode == keycode) return &key;
  }
  return nullptr;
}

class Modifiers {
 public:
  void seed(Display* display) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (const ModifierKey& key : modifier_keys) {
      if (keys[key.keycode / 8] & (1 << (key.keycode % 8))) held_.insert(key.keycode);
    }
  }
  // False when nothing changed (a repeat of a held key).
  bool update(unsigned keycode, bool down) {
    return down ? held_.insert(keycode).second : held_.erase(keycode) > 0;
  }
  std::uint8_t mask() const {
    std::uint8_t mask = 0;
    for (unsigned keycode : held_) mask |= find_modifier(keycode)->modifier;
    return mask;
  }

 private:
  std::set<unsigned> held_;
};

unsigned x_modifiers(std::uint8_t modifiers) {
  unsigned mask = 0;
  if (modifiers & mod_ctrl) mask |= ControlMask;
  if (modifiers & mod_alt) mask |= Mod1Mask;
  if (modifiers & mod_shift) mask |= ShiftMask;
  if (modifiers & mod_super) mask |= Mod4Mask;
  return mask;
}

// The key combinations taken from the focused application: each chord of ours
// and, while it cancels, Escape with any modifiers; none while paused.
using Grab = std::pair<unsigned, unsigned>;  // keycode, X modifier mask

std::set<Grab> wanted_grabs(const KeyboardState& state) {
  std::set<Grab> grabs;
  auto snapshot = state.snapshot();
  if (snapshot.paused) return grabs;
  for (const Binding& binding : state.bindings()) {
    if (!binding.has_key) continue;
    unsigned keycode = x11_keycode(key_table[binding.key]);
    unsigned mask = x_modifiers(binding.modifiers);
    // The same chord with Caps Lock or Num Lock on.
    for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
      grabs.insert({keycode, mask | locks});
    }
  }
  if (snapshot.escape_cancel) grabs.insert({x11_escape_keycode, AnyModifier});
  return grabs;
}

void wake(int event_fd) {
  const std::uint64_t one = 1;
  (void)::write(event_fd, &one, sizeof one);
}

class Tap {
 public:
  Tap(Display* display, KeyboardState& state, tv::x11::PostedKeys& posted)
      : display_(display),
        state_(state),
        posted_(posted),
        root_(DefaultRootWindow(display)),
        wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

  ~Tap() {
    state_.set_grabs_listener({});
    for (const Grab& grab : grabs_) XUngrabKey(display_, int(grab.first), grab.second, root_);
    XSync(display_, False);
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  bool install() {
    int event = 0;
    int error = 0;
    if (wake_fd_ < 0) return false;
    if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error)) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    if (XISelectEvents(display_, root_, &mask, 1) != Success) return false;
    // Auto-repeat otherwise reaches a grab of ours as a release and a new
    // press at the same time: the release would end a held chord half a
    // second into the hold. Detectable auto-repeat sends only the presses,
    // and the one release when the key really goes up.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display_, True, &detectable);
    if (!detectable) logger.warn("the X server cannot tell auto-repeat from a release");
    find_xtest_keyboards();
    modifiers_.seed(display_);
    if (std::uint8_t mask_now = modifiers_.mask(); mask_now != 0) {
      state_.on_tap_event({KeyEvent::Type::flags_changed, 0, mask_now, false});
    }
    // A change of bindings, pause or Escape-cancel wakes the wait below, so
    // the grabs follow it at once while an idle tap sleeps.
    state_.set_grabs_listener([fd = wake_fd_] { wake(fd); });
    sync_grabs();
    return true;
  }

  // Serves events until a stop; sleeps until an event, a change of what to
  // grab or the stop.
  void serve(const std::stop_token& stop) {
    std::stop_callback on_stop(stop, [fd = wake_fd_] { wake(fd); });
    while (!stop.stop_requested()) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
      sync_grabs();
      if (XQLength(display_) > 0) continue;
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      poll(fds, 2, -1);
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        (void)::read(wake_fd_, &count, sizeof count);
      }
    }
  }

 private:
  void find_xtest_keyboards() {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
      if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST") != nullptr) {
        xtest_devices_.push_back(devices[i].deviceid);
      }
    }
    XIFreeDeviceInfo(devices);
  }

  void handle(XEvent& event) {
    // While a grab of ours is active (a chord's key held, Escape down) the
    // server sends this client no raw events, only the grab's core ones: every
    // key pressed or released in that time (Escape during a held chord), and
    // the release that ends the grab, arrive that way alone.
    if (event.type == KeyPress || event.type == KeyRelease) {
      on_key(event.xkey.keycode, event.type == KeyPress, -1);
      return;
    }
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != xi_opcode_) return;
    if (!XGetEventData(display_, cookie)) return;
    if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      on_key(unsigned(raw->detail), cookie->evtype == XI_RawKeyPress, raw->sourceid);
    }
    XFreeEventData(display_, cookie);
  }

  void on_key(unsigned keycode, bool down, int source) {
    // Only the XTest events an injector of ours announced are our own.
    bool own = std::ranges::find(xtest_devices_, source) != xtest_devices_.end() && posted_.claim();
    if (own) {
      state_.on_tap_event({down ? KeyEvent::Type::key_down : KeyEvent::Type::key_up, keycode, 0, true});
      return;
    }
    if (find_modifier(keycode) != nullptr) {
      if (modifiers_.update(keycode, down)) {
        state_.on_tap_event({KeyEvent::Type::flags_changed, 0, modifiers_.mask(), false});
      }
      return;
    }
    // The press that starts a grab and the release that ends it can reach us
    // twice (raw and from the grab): pass each on once. A held key's
    // auto-repeat changes nothing for the matcher either.
    if (down ? !down_.insert(keycode).second : down_.erase(keycode) == 0) return;
    state_.on_tap_event({down ? KeyEvent::Type::key_down : KeyEvent::Type::key_up, keycode, 0, false});
  }

  void sync_grabs() {
    std::set<Grab> wanted = wanted_grabs(state_);
    if (wanted == grabs_) return;
    for (const Grab& grab : grabs_) {
      if (!wanted.contains(grab)) XUngrabKey(display_, int(grab.first), grab.second, root_);
    }
    for (const Grab& grab : wanted) {
      if (!grabs_.contains(grab)) {
        // Another client holding the same combination answers BadAccess later;
        // the error handler logs it.
        XGrabKey(display_, int(grab.first), grab.second, root_, False, GrabModeAsync, GrabModeAsync);
      }
    }
    XFlush(display_);
    grabs_ = std::move(wanted);
  }

  Display* display_;
  KeyboardState& state_;
  tv::x11::PostedKeys& posted_;
  Window root_;
  int xi_opcode_ = 0;
  std::vector<int> xtest_devices_;
  Modifiers modifiers_;
  std::set<unsigned> down_;  // keys other than modifiers, pressed and not yet released
  std::set<Grab> grabs_;
  const int wake_fd_;
};

}  // namespace

void run_keyboard_tap(KeyboardState& state, tv::x11::PostedKeys& posted, std::stop_token stop, TapOptions options) {
  while (!stop.stop_requested()) {
    auto display = tv::x11::open_display(options.display_name);
    // What trust needs (XTest, XInput 2.2) cannot leave a connection once it
    // has them, so it is asked once per connection; losing the server ends
    // the whole program through Xlib.
    if (tv::x11::is_trusted(display.get())) {
      Tap tap(display.get(), state, posted);
      if (tap.install()) {
        state.set_tap_active(true);
        tap.serve(stop);
      }
    }
    state.set_tap_active(false);
    display.reset();
    util::sleep_unless_stopped(options.retry, stop);
  }
}

std::jthread spawn_keyboard_tap(std::shared_ptr<KeyboardState> state, std::shared_ptr<tv::x11::PostedKeys> posted,
                                TapOptions options) {
  try {
    std::jthread thread([state, posted, options](std::stop_token stop) {
      pthread_setname_np(pthread_self(), "keyboard-tap");
      run_keyboard_tap(*state, *posted, stop, options);
    });
    return thread;
  } catch (const std::system_error& e) {
    logger.warn("could not start the keyboard tap", log::err(e.what()));
    return {};
  }
}

}  // namespace tv::keyboard::x11
